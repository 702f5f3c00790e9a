// Feeds bytes to the readers of OpenCode Go's usage reply, its console page, its sign-in rows and
// its auth files: every reader must return without crashing, and every window it keeps must
// hold a finite spend within its kind's allowance.
#include "base/Instant.h"
#include "providers/opencode/OpenCodeGoAPIService.h"
#include "providers/opencode/OpenCodeGoWebService.h"
#include "providers/opencode/OpenCodeHosts.h"
#include "providers/opencode/OpenCodeV2SignIn.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using quillmere::providers::opencode::OpenCodeGoWindow;

void requireSaneWindows(const QList<OpenCodeGoWindow>& windows, const char* what)
{
    for (const OpenCodeGoWindow& window : windows) {
        if (!std::isfinite(window.spend) || window.spend < 0.0 ||
            window.spend > OpenCodeGoWindow::dollarLimit(window.kind)) {
            std::fprintf(stderr, "%s kept a spend outside its allowance\n", what);
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillmere::providers::opencode;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    requireSaneWindows(OpenCodeGoAPIService::parseWindows(bytes), "the usage reply");
    requireSaneWindows(
        OpenCodeGoWebService::parsePage(text, quillmere::base::Instant::fromSecondsSince1970(0)),
        "the console page");
    OpenCodeGoWebService::normalizeCookie(text);
    OpenCodeGoWebService::workspaceID(text);
    const OpenCodeHosts hosts{QStringLiteral("https://opencode.ai"),
                              QStringLiteral("https://console.opencode.ai"),
                              QStringLiteral("https://opencode.ai")};
    OpenCodeV2Login::parse(QStringLiteral("row"), text, hosts);
    OpenCodeGoAPIService::findKey(QJsonDocument::fromJson(bytes).object(), 0, false);
    return 0;
}
