#include "providers/grok/BuildSettings.h"
#include "providers/grok/GrokService.h"

namespace quillmere::providers::grok {

GrokHosts::GrokHosts()
    : auth(QStringLiteral("https://" QUILLMERE_XAI_AUTH_HOST))
    , cliProxy(QStringLiteral("https://" QUILLMERE_GROK_CLI_PROXY_HOST))
    , cursorDomain(QStringLiteral(QUILLMERE_CURSOR_DOMAIN))
    , clientID(QStringLiteral(QUILLMERE_GROK_CLIENT_ID))
{
}

} // namespace quillmere::providers::grok
