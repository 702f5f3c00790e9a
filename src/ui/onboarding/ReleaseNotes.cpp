/*
 * Turns the HTML of one version's release notes into a section of plain-text bullets, each with an
 * optional bold lead. parseReleaseNotes() cuts out the list items, parseBullet() splits off the
 * lead, and cleanNoteText() strips tags, decodes entities and evens out the spaces. Notes without
 * list items are kept as one bullet of text rather than rejected.
 */
#include "ui/onboarding/ReleaseNotes.h"

#include <QRegularExpression>

#include <utility>

namespace quillmere::ui::onboarding {

namespace {

constexpr QRegularExpression::PatternOptions kNoteOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
// "\s" takes every Unicode space, as the feed's writers type them (no-break spaces, line
// separators), not the ASCII ones alone.
constexpr QRegularExpression::PatternOptions kSpaceOptions =
    QRegularExpression::UseUnicodePropertiesOption;

// The named entities release notes use, applied in this order.
const std::pair<QLatin1StringView, QString> kNamedEntities[] = {
    {QLatin1StringView("&amp;"), QStringLiteral("&")},
    {QLatin1StringView("&lt;"), QStringLiteral("<")},
    {QLatin1StringView("&gt;"), QStringLiteral(">")},
    {QLatin1StringView("&quot;"), QStringLiteral("\"")},
    {QLatin1StringView("&#39;"), QStringLiteral("'")},
    {QLatin1StringView("&apos;"), QStringLiteral("'")},
    {QLatin1StringView("&nbsp;"), QStringLiteral(" ")},
    {QLatin1StringView("&hellip;"), QStringLiteral("\u2026")},
    {QLatin1StringView("&mdash;"), QStringLiteral(" - ")},
    {QLatin1StringView("&ndash;"), QStringLiteral("\u2013")},
    {QLatin1StringView("&rsquo;"), QStringLiteral("\u2019")},
    {QLatin1StringView("&lsquo;"), QStringLiteral("\u2018")},
    {QLatin1StringView("&ldquo;"), QStringLiteral("\u201C")},
    {QLatin1StringView("&rdquo;"), QStringLiteral("\u201D")},
};

// Takes what stands between the "&#" and the semicolon: 8217 and x2019 both give U+2019.
std::optional<char32_t> numericEntityValue(QStringView body)
{
    const bool hex = body.startsWith(u'x');
    const QStringView digits = hex ? body.mid(1) : body;
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // Fails for hex digits without the x, such as 1F, and for numbers too large for a uint; the
    // caller then leaves the reference in the text as written.
    const uint value = digits.toUInt(&ok, hex ? 16 : 10);
    if (!ok) {
        return std::nullopt;
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

} // namespace

QString decodeNumericEntities(const QString& text)
{
    if (!text.contains(QLatin1StringView("&#"))) {
        return text;
    }
    static const QRegularExpression reference(QStringLiteral("&#(x?[0-9A-Fa-f]+);"));
    QList<QRegularExpressionMatch> matches;
    for (QRegularExpressionMatchIterator it = reference.globalMatch(text); it.hasNext();) {
        matches.append(it.next());
    }
    QString result = text;
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const std::optional<char32_t> value = numericEntityValue(it->capturedView(1));
        if (!value) {
            continue;
        }
        const char32_t codePoint = *value;
        // Replaces every occurrence of the same reference, so the pass for a repeated one finds
        // nothing left to do. A code point above U+FFFF, such as 128512, becomes two QChars.
        result.replace(it->captured(0), QString::fromUcs4(&codePoint, 1));
    }
    return result;
}

QString cleanNoteText(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression space(QStringLiteral("\\s+"), kSpaceOptions);
    QString result = text;
    // Tags go before the entities are decoded; the other way round, text escaped to show a tag
    // literally would become one and vanish.
    result.remove(tag);
    for (const auto& [entity, replacement] : kNamedEntities) {
        result.replace(entity, replacement);
    }
    result = decodeNumericEntities(result);
    // Follows the numeric decoding so that a dash written as reference 8212 ends up like the named
    // one. The collapse after it reduces the doubled spaces around a spaced dash to single ones.
    result.replace(QChar(0x2014), QStringLiteral(" - "));
    result.replace(space, QStringLiteral(" "));
    return result.trimmed();
}

WhatsNewBullet parseBullet(const QString& fragment)
{
    // Only bold text at the very start counts as the lead, and it ends at the first closing tag;
    // bold further on stays in the text.
    static const QRegularExpression leadPattern(QStringLiteral("^\\s*<b>(.*?)</b>\\s*(.*)$"),
                                                kNoteOptions | kSpaceOptions);
    const QString trimmed = fragment.trimmed();
    const QRegularExpressionMatch match = leadPattern.match(trimmed);
    if (!match.hasMatch()) {
        return {QUuid::createUuid(), std::nullopt, cleanNoteText(trimmed)};
    }
    const QString lead = cleanNoteText(match.captured(1));
    // A lead with nothing left after cleaning is stored as absent, so the filter in
    // parseReleaseNotes() need only test its presence.
    return {QUuid::createUuid(), lead.isEmpty() ? std::nullopt : std::optional(lead),
            cleanNoteText(match.captured(2))};
}

WhatsNewSection parseReleaseNotes(const QString& version, const QString& html)
{
    static const QRegularExpression listItem(QStringLiteral("<li[^>]*>(.*?)</li>"), kNoteOptions);
    QList<WhatsNewBullet> bullets;
    for (QRegularExpressionMatchIterator it = listItem.globalMatch(html); it.hasNext();) {
        bullets.append(parseBullet(it.next().captured(1)));
    }
    // Items that are all blank do not lead here: they are dropped below and leave the section
    // empty, and showReleaseNotes() skips such a section.
    if (bullets.isEmpty()) {
        const QString whole = cleanNoteText(html);
        if (!whole.isEmpty()) {
            bullets.append({QUuid::createUuid(), std::nullopt, whole});
        }
    }
    QList<WhatsNewBullet> kept;
    for (const WhatsNewBullet& bullet : std::as_const(bullets)) {
        if (!bullet.text.isEmpty() || bullet.lead) {
            kept.append(bullet);
        }
    }
    return {QUuid::createUuid(), version, kept};
}

} // namespace quillmere::ui::onboarding
