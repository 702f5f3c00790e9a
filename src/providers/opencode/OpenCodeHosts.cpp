#include "providers/opencode/OpenCodeHosts.h"

#include "providers/opencode/BuildSettings.h"

namespace quillmere::providers::opencode {

OpenCodeHosts OpenCodeHosts::configured()
{
    return OpenCodeHosts{
        QStringLiteral("https://" QUILLMERE_OPENCODE_SERVICE_HOST),
        QStringLiteral("https://" QUILLMERE_OPENCODE_CONSOLE_HOST),
        QStringLiteral("https://" QUILLMERE_OPENCODE_WEB_HOST),
    };
}

} // namespace quillmere::providers::opencode
