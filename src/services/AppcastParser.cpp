/*
 * Walks the update feed as a stream of XML events and gathers the texts of one item at a time in a
 * scratch ItemTexts, which becomes an AppcastItem at the item's end tag if its build number
 * parses. parse() applies no channel filter; isAllowedUpdateChannel() and releaseNoteItems() are
 * separate tests over its result. Nothing is kept between calls.
 */
#include "services/AppcastParser.h"

#include <QXmlStreamReader>

namespace quillmere::services {

namespace {

constexpr QLatin1StringView kItem{"item"};
constexpr QLatin1StringView kDescription{"description"};
constexpr QLatin1StringView kBuild{"quillmere:version"};
constexpr QLatin1StringView kShortVersion{"quillmere:shortVersionString"};
constexpr QLatin1StringView kChannel{"quillmere:channel"};
constexpr QLatin1StringView kEnclosure{"enclosure"};
constexpr QLatin1StringView kSignature{"quillmere:edSignature"};

// The texts of the item being read.
struct ItemTexts {
    QString build;
    QString shortVersion;
    QString description;
    QString channel;
    QString archiveURL;
    QString archiveSignature;
};

// Null means the element's text is not collected. The pointer is valid as long as `texts` lives.
QString* fieldFor(ItemTexts& texts, QStringView element)
{
    if (element == kBuild) {
        return &texts.build;
    }
    if (element == kShortVersion) {
        return &texts.shortVersion;
    }
    if (element == kChannel) {
        return &texts.channel;
    }
    if (element == kDescription) {
        return &texts.description;
    }
    return nullptr;
}

} // namespace

std::optional<qint64> parseWholeNumber(QStringView text)
{
    QStringView digits = text;
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    // Eighteen digits reach at most 999999999999999999, below the qint64 limit of about 9.22e18,
    // so the loop cannot overflow and the sign can be applied last: "-12" gives 1, then 12, then
    // -12. A lone sign leaves no digits and is refused.
    if (digits.isEmpty() || digits.size() > 18) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

bool isAllowedUpdateChannel(QStringView channel)
{
    return channel.isEmpty() || channel == u"v6" || channel == u"v7";
}

QList<AppcastItem> releaseNoteItems(const QList<AppcastItem>& items)
{
    QList<AppcastItem> kept;
    for (const AppcastItem& item : items) {
        // Narrower than isAllowedUpdateChannel(): "v7" items are left out here.
        if (item.channel.isEmpty() || item.channel == u"v6") {
            kept.append(item);
        }
    }
    return kept;
}

QList<AppcastItem> AppcastParser::parse(const QByteArray& feed)
{
    QList<AppcastItem> items;
    if (feed.size() > kMaxFeedBytes) {
        return items;
    }
    QXmlStreamReader reader(feed);
    // With this off the reader leaves prefixes unresolved, so the constants above match even when
    // the feed does not declare the prefix.
    reader.setNamespaceProcessing(false);
    bool inItem = false;
    QString currentElement;
    ItemTexts texts;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            currentElement = reader.qualifiedName().toString();
            if (currentElement == kItem) {
                inItem = true;
                // Starts afresh, so a field missing from this item cannot inherit the previous
                // item's text.
                texts = ItemTexts();
            } else if (inItem && currentElement == kEnclosure) {
                const QXmlStreamAttributes attributes = reader.attributes();
                texts.archiveURL = attributes.value(QStringLiteral("url")).toString().trimmed();
                texts.archiveSignature = attributes.value(kSignature).toString().trimmed();
            }
            break;
        case QXmlStreamReader::Characters:
            if (!inItem) {
                break;
            }
            // A CDATA block counts only inside the description.
            if (reader.isCDATA() && currentElement != kDescription) {
                break;
            }
            // The reader may deliver one text in several pieces, so they are appended; trimming
            // waits for the item's end, or blanks between pieces would be lost.
            if (QString* field = fieldFor(texts, currentElement)) {
                field->append(reader.text());
            }
            break;
        case QXmlStreamReader::EndElement:
            if (reader.qualifiedName() == kItem && inItem) {
                inItem = false;
                const std::optional<qint64> build = parseWholeNumber(texts.build.trimmed());
                if (build) {
                    items.append({*build, texts.shortVersion.trimmed(), texts.description.trimmed(),
                                  texts.channel.trimmed(), texts.archiveURL,
                                  texts.archiveSignature});
                }
            }
            // Without this, the line breaks between an item's elements would be added to the field
            // that just ended.
            currentElement.clear();
            break;
        default:
            break;
        }
    }
    return items;
}

} // namespace quillmere::services
