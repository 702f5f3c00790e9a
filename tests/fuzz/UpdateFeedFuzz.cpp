// Feeds arbitrary bytes to the update feed's readers: the XML parser, the plain scan for the
// newest build, and the release notes of every item it yields.
#include "services/AppcastParser.h"
#include "services/UpdateFeedHealth.h"
#include "ui/onboarding/ReleaseNotes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const quillmere::services::AppcastItem& item :
         quillmere::services::AppcastParser::parse(bytes)) {
        (void)quillmere::ui::onboarding::parseReleaseNotes(item.shortVersion, item.descriptionHTML);
    }
    (void)quillmere::services::newestFeedBuild(QString::fromUtf8(bytes));
    (void)quillmere::ui::onboarding::parseReleaseNotes(QString(), QString::fromUtf8(bytes));
    return 0;
}
