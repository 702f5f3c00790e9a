/*
 * Turns a raw model identifier into a short label, and a list of levels into comma-joined text.
 * For the label, blanks, known prefixes and suffixes are cut first; the rest is split at "-" and
 * rebuilt as head, version and words. Each cut works on what the one before it left, so their
 * order matters.
 */
#include "core/ModelNames.h"

#include <QStringList>

#include <algorithm>

namespace quillmere::core {
namespace {

bool isNumeric(QStringView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c.isNumber(); });
}

// Empty text passes, so the caller splits without empty parts. A dotted piece such as "4.1" passes
// whole.
bool isVersionPiece(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isNumber() || c == QLatin1Char('.'); });
}

QString capitalised(const QString& piece)
{
    return piece.isEmpty() ? piece : piece.left(1).toUpper() + piece.mid(1);
}

} // namespace

std::optional<QString> prettyModelName(QStringView raw)
{
    // Line breaks are part of the text; only blanks and tabs go.
    qsizetype first = 0;
    qsizetype last = raw.size();
    const auto blank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    while (first < last && blank(raw.at(first))) {
        ++first;
    }
    while (last > first && blank(raw.at(last - 1))) {
        --last;
    }
    QString text = raw.mid(first, last - first).toString();
    if (text.isEmpty() || (text.startsWith(QLatin1Char('<')) && text.endsWith(QLatin1Char('>')))) {
        return std::nullopt;
    }
    static const QStringList kPrefixes = {QStringLiteral("anthropic/"), QStringLiteral("openai/"),
                                          QStringLiteral("claude-"), QStringLiteral("codex-")};
    // Prefixes can be stacked, so one goes per pass: "anthropic/claude-opus-4-1" loses
    // "anthropic/", then "claude-". The match is case-sensitive.
    for (int pass = 0; pass < 4; ++pass) {
        const auto prefix = std::find_if(kPrefixes.cbegin(), kPrefixes.cend(),
                                         [&text](const QString& p) { return text.startsWith(p); });
        if (prefix == kPrefixes.cend()) {
            break;
        }
        text.remove(0, prefix->size());
    }
    // Comes before the date check, which looks at the last piece alone, so a date in front of
    // "-latest" is still found.
    if (text.endsWith(QStringLiteral("-latest"))) {
        text.chop(7);
    }
    QStringList pieces = text.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && pieces.last().size() == 8 && isNumeric(pieces.last())) {
        pieces.removeLast(); // a date stamp
    }
    // An identifier that holds just a date keeps it: "claude-20250514" gives "20250514".
    if (pieces.isEmpty()) {
        return text;
    }
    static const QStringList kUpperHeads = {QStringLiteral("gpt"), QStringLiteral("o1"),
                                            QStringLiteral("o3"), QStringLiteral("o4")};
    const QString& head = pieces.first();
    QString label = kUpperHeads.contains(head.toLower()) ? head.toUpper() : capitalised(head);
    qsizetype index = 1;
    QStringList version;
    // Numbers directly after the head form the version: "opus-4-1" collects "4" and "1", joined as
    // "4.1". A number after a later word is handled as a word.
    while (index < pieces.size() && isVersionPiece(pieces.at(index))) {
        version.append(pieces.at(index));
        ++index;
    }
    if (!version.isEmpty()) {
        label += QLatin1Char(' ') + version.join(QLatin1Char('.'));
    }
    for (; index < pieces.size(); ++index) {
        label += QLatin1Char(' ') + capitalised(pieces.at(index));
    }
    return label;
}

QString notificationLevelsText(const QList<int>& levels)
{
    QList<int> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // std::unique drops equal neighbours only, hence the sort first: 90, 50, 90 becomes "50,90".
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QStringList texts;
    for (const int level : sorted) {
        texts.append(QString::number(level));
    }
    return texts.join(u',');
}

} // namespace quillmere::core
