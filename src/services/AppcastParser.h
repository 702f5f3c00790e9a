#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::services {

// One item of the update feed whose build is a whole number.
struct AppcastItem {
    qint64 build = 0;
    QString shortVersion;     // "6.3"
    QString descriptionHTML;  // the release notes
    QString channel;          // trimmed; empty for the default channel
    QString archiveURL;       // the enclosure's "url"
    QString archiveSignature; // the enclosure's detached Ed25519 signature, base64; may be empty

    bool operator==(const AppcastItem&) const = default;
};

// Reads the update feed (an RSS document) with QXmlStreamReader. Names are compared as written,
// prefix included: "quillmere:version" (the build), "quillmere:shortVersionString",
// "quillmere:channel", and the enclosure's "quillmere:edSignature". Text after a nested element
// inside a field is not collected. Stateless; any thread.
class AppcastParser {
public:
    // Feeds larger than this are refused whole: a feed lists a few dozen releases.
    static constexpr qsizetype kMaxFeedBytes = 4 * 1024 * 1024;

    // The items in feed order, whatever their channel; those complete before malformed XML are
    // kept. Empty when `feed` is larger than kMaxFeedBytes.
    static QList<AppcastItem> parse(const QByteArray& feed);
};

// An optional "+" or "-" and digits only, nothing else ("6.2.1" and " 5" are not).
std::optional<qint64> parseWholeNumber(QStringView text);

// The channels this program follows: the default one, "v6" and "v7".
bool isAllowedUpdateChannel(QStringView channel);

// The items whose notes the what's-new window reads: the default channel and "v6".
QList<AppcastItem> releaseNoteItems(const QList<AppcastItem>& items);

} // namespace quillmere::services
