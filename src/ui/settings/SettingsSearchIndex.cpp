/*
 * Matches a query against the settings entries and ranks them. The constructor folds each title,
 * option, pane title and keyword once into a Field whose positions line up with the source, and
 * search folds the query the same way before splitting it into tokens. For each entry, score takes
 * the best value per token from title, options and hidden words, averages these and adds a bonus
 * for a phrase match. If no entry is strong, search runs the whole list again with fuzzy matching
 * on.
 */
#include "ui/settings/SettingsSearchIndex.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillmere::ui::settings {
namespace {

// Words that may go unmatched: score ignores one that finds nothing, unless the query consists of
// such words alone. One that does match still counts in the average.
const QSet<QString>& searchStopWords()
{
    static const QSet<QString> words{
        QStringLiteral("a"),  QStringLiteral("an"),  QStringLiteral("and"), QStringLiteral("for"),
        QStringLiteral("in"), QStringLiteral("of"),  QStringLiteral("on"),  QStringLiteral("the"),
        QStringLiteral("to"), QStringLiteral("with")};
    return words;
}

// Keeps just the first character of the folded outcome, because highlights need one character out
// for each one in. An accented e becomes a plain e; a combining mark on its own leaves nothing and
// becomes a space.
QChar foldedSearchChar(QChar ch)
{
    const QString decomposed = QString(ch).normalized(QString::NormalizationForm_D);
    QString kept;
    for (const QChar part : decomposed) {
        if (part.category() != QChar::Mark_NonSpacing) {
            kept.append(part);
        }
    }
    const QString folded = kept.toCaseFolded().toLower();
    if (folded.isEmpty()) {
        return QLatin1Char(' ');
    }
    const QChar first = folded.front();
    if (first == QLatin1Char('%') || first.isLetterOrNumber()) {
        return first;
    }
    return QLatin1Char(' ');
}

using Field = SettingsSearchIndex::Field;

// Scores used here: 1.0 for a whole word, 0.95 for its plural or singular, between 0.7 and 0.9 for
// a prefix, 0.6 for a compound, 0.45 for a fuzzy hit and 0.3 for a hit inside a word.
struct TokenMatch {
    double score = 0.0;
    QList<SearchRange> ranges;
};

int searchWordEnd(const Field& field, int start)
{
    int end = start;
    while (end < field.text.size() && field.text.at(end) != QLatin1Char(' ')) {
        ++end;
    }
    return end;
}

// False for an empty text and for one such as "---", which folds to spaces.
bool holdsNonSpace(const Field& field)
{
    return std::any_of(field.text.begin(), field.text.end(),
                       [](QChar ch) { return ch != QLatin1Char(' '); });
}

// Strips endings by length alone, without a dictionary: "boxes" gives "boxes", "boxe" and "box",
// while "bus" is too short to lose its s.
QList<QString> searchVariants(const QString& word)
{
    QList<QString> variants{word};
    if (word.size() >= 4 && word.endsWith(QLatin1Char('s'))) {
        variants.append(word.left(word.size() - 1));
    }
    if (word.size() >= 5 && word.endsWith(QLatin1String("es"))) {
        variants.append(word.left(word.size() - 2));
    }
    return variants;
}

// Both sides are reduced, so it does not matter which of the two is the plural.
bool variantsMeet(const QString& a, const QString& b)
{
    if (a == b) {
        return true;
    }
    const QList<QString> left = searchVariants(a);
    const QList<QString> right = searchVariants(b);
    return std::any_of(left.begin(), left.end(),
                       [&right](const QString& variant) { return right.contains(variant); });
}

// Within one edit: a substitution, a deletion, an insertion or two swapped neighbours.
bool withinOneEdit(QStringView a, QStringView b, bool transpositionsOnly)
{
    if (transpositionsOnly && a.size() != b.size()) {
        return false;
    }
    if (std::abs(a.size() - b.size()) > 1) {
        return false;
    }
    // One edit has to explain the first difference, so only the tails after the shared prefix
    // matter. For "netwrok" and "network" they are "rok" and "ork", a swap.
    qsizetype common = 0;
    while (common < a.size() && common < b.size() && a.at(common) == b.at(common)) {
        ++common;
    }
    const QStringView restA = a.mid(common);
    const QStringView restB = b.mid(common);
    const bool swapped = restA.size() >= 2 && restB.size() >= 2 && restA.at(0) == restB.at(1) &&
                         restA.at(1) == restB.at(0) && restA.mid(2) == restB.mid(2);
    if (transpositionsOnly) {
        return swapped;
    }
    if (restA == restB || swapped) {
        return true;
    }
    // A substitution skips one character on both sides; the two tests after it skip one on a
    // single side, for a letter too many or too few.
    if (!restA.isEmpty() && !restB.isEmpty() && restA.mid(1) == restB.mid(1)) {
        return true;
    }
    if (!restA.isEmpty() && restA.mid(1) == restB) {
        return true;
    }
    return !restB.isEmpty() && restA == restB.mid(1);
}

// The plural rule: a word one or two characters longer or shorter that is the token's plural
// or singular.
std::optional<SearchRange> pluralMatch(const QString& token, const Field& field)
{
    const int t = static_cast<int>(token.size());
    if (t < 3) {
        return std::nullopt;
    }
    for (int k = 0; k < field.text.size(); ++k) {
        if (!field.wordStarts.at(k)) {
            continue;
        }
        const int end = searchWordEnd(field, k);
        const int length = end - k;
        const int difference = std::abs(length - t);
        // The whole word is highlighted, whatever the token's length: "box" marks all five letters
        // of "boxes".
        if ((difference == 1 || difference == 2) && field.text.at(k) == token.front() &&
            variantsMeet(token, field.text.mid(k, length))) {
            return SearchRange{k, end};
        }
    }
    return std::nullopt;
}

// A token typed without the spaces of a phrase: "menubar" for "menu bar".
std::optional<QList<SearchRange>> compoundMatch(const QString& token, const Field& field)
{
    QList<int> starts;
    for (int k = 0; k < field.text.size(); ++k) {
        if (field.wordStarts.at(k)) {
            starts.append(k);
        }
    }
    if (starts.isEmpty()) {
        return std::nullopt;
    }
    const int first = starts.front();
    for (qsizetype s = 0; s < starts.size(); ++s) {
        const int k = starts.at(s);
        if (field.text.at(k) != token.front()) {
            continue;
        }
        QString rest = token;
        QList<SearchRange> ranges;
        bool finished = false;
        bool lastEndsWord = false;
        // Uses up the token word by word: "menubar" takes "menu" and leaves "bar" for the next
        // word. Only the last word may be used in part; any other mismatch ends the attempt from
        // this start.
        for (qsizetype w = s; w < starts.size() && !rest.isEmpty(); ++w) {
            const int start = starts.at(w);
            const int end = searchWordEnd(field, start);
            const QString word = field.text.mid(start, end - start);
            if (word.size() >= rest.size() && word.startsWith(rest)) {
                ranges.append({start, start + static_cast<int>(rest.size())});
                lastEndsWord = rest.size() == word.size();
                finished = true;
                break;
            }
            if (rest.startsWith(word)) {
                ranges.append({start, end});
                rest.remove(0, word.size());
                lastEndsWord = true;
                finished = rest.isEmpty();
                continue;
            }
            break;
        }
        // A single range would be a plain prefix match, which matchToken has tried by then.
        if (!finished || ranges.size() < 2) {
            continue;
        }
        const auto longerThanTwo = [](const SearchRange& range) {
            return range.end - range.start > 2;
        };
        const bool earlierLong = std::all_of(ranges.begin(), ranges.end() - 1, longerThanTwo);
        // Keeps out chance hits made of scraps. In "show on top bar" the token "onto" splits into
        // "on" and the "to" of "top": the last part is short and unfinished, the first is short
        // too, and the hit does not begin at the first word, so it is rejected.
        const bool counts =
            lastEndsWord || longerThanTwo(ranges.back()) || k == first || earlierLong;
        if (counts) {
            return ranges;
        }
    }
    return std::nullopt;
}

// Accepts the first word, or beginning of a word, that is one edit away from the token. The first
// letters must agree, or be exchanged for tokens of four letters or more, as in "ehlp" for "help".
// Tokens without a letter are never matched loosely.
std::optional<TokenMatch> fuzzyMatch(const QString& token, const Field& field)
{
    const int t = static_cast<int>(token.size());
    const bool hasLetter =
        std::any_of(token.begin(), token.end(), [](QChar ch) { return ch.isLetter(); });
    if (t < 3 || !hasLetter) {
        return std::nullopt;
    }
    // Short tokens get less freedom, since one edit changes much of them. Up to four letters, the
    // token may only have two neighbours swapped or lack one letter; from five on, a wrong or an
    // extra letter passes as well.
    const QList<int> lengths = t > 4 ? QList<int>{t, t - 1, t + 1} : QList<int>{t, t + 1};
    for (int k = 0; k < field.text.size(); ++k) {
        if (!field.wordStarts.at(k)) {
            continue;
        }
        const bool sameStart = field.text.at(k) == token.front();
        const bool swappedStart = t >= 4 && k + 1 < field.text.size() &&
                                  field.text.at(k) == token.at(1) &&
                                  field.text.at(k + 1) == token.front();
        if (!sameStart && !swappedStart) {
            continue;
        }
        const int end = searchWordEnd(field, k);
        for (const int n : lengths) {
            if (n > end - k) {
                continue;
            }
            const bool transpositionsOnly = n == t && t < 5;
            if (withinOneEdit(token, QStringView(field.text).mid(k, n), transpositionsOnly)) {
                return TokenMatch{0.45, {{k, k + n}}};
            }
        }
    }
    return std::nullopt;
}

// Tries the kinds of match from best to worst and returns the first that holds. Title matching
// allows hits inside words and compounds; option matching turns both off.
std::optional<TokenMatch> matchToken(const QString& token, const Field& field, bool fuzzy,
                                     bool substring, bool compound)
{
    const int t = static_cast<int>(token.size());
    if (t == 0 || !holdsNonSpace(field)) {
        return std::nullopt;
    }
    std::optional<TokenMatch> best;
    qsizetype p = field.text.indexOf(token);
    while (p >= 0) {
        const int at = static_cast<int>(p);
        if (field.wordStarts.at(at)) {
            const int end = searchWordEnd(field, at);
            // A longer share of the word scores higher: "not" in "notifications" gives 0.7 + 0.2 *
            // 3 / 13, about 0.75. A prefix stays below 0.9, so whole words and plurals win over
            // it.
            const double score = at + t == end ? 1.0 : 0.7 + 0.2 * t / (end - at);
            if (score == 1.0) {
                return TokenMatch{1.0, {{at, at + t}}};
            }
            if (!best || score > best->score) {
                best = TokenMatch{score, {{at, at + t}}};
            }
        } else if (substring && t >= 4 && !best) {
            // Kept only as a fallback: a later hit at a word start replaces it, and so do the
            // compound and fuzzy matches below.
            best = TokenMatch{0.3, {{at, at + t}}};
        }
        p = field.text.indexOf(token, p + 1);
    }
    // Tried even after a prefix hit, because it is worth more: "account" in "accounts" has 0.875
    // as a prefix and 0.95 as a singular.
    if (!best || best->score < 0.95) {
        if (const std::optional<SearchRange> plural = pluralMatch(token, field)) {
            return TokenMatch{0.95, {*plural}};
        }
    }
    // Above 0.3 means a prefix was found. A hit inside a word falls through, to be returned at the
    // end if nothing better turns up.
    if (best && best->score > 0.3) {
        return best;
    }
    if (compound) {
        if (const std::optional<QList<SearchRange>> ranges = compoundMatch(token, field)) {
            return TokenMatch{0.6, *ranges};
        }
    }
    if (fuzzy) {
        if (std::optional<TokenMatch> near = fuzzyMatch(token, field)) {
            return near;
        }
    }
    return best;
}

// The hidden-word score of a token: whole or prefix word matches only, or a plural.
std::optional<double> hiddenScore(const QString& token, const Field& field, int contentLength)
{
    const int t = static_cast<int>(token.size());
    std::optional<double> best;
    qsizetype p = field.text.indexOf(token);
    while (p >= 0 && (!best || *best < 1.0)) {
        const int at = static_cast<int>(p);
        if (field.wordStarts.at(at)) {
            const int end = searchWordEnd(field, at);
            const double score = at + t == end ? 1.0 : 0.7 + 0.2 * t / (end - at);
            best = best ? std::max(*best, score) : score;
        }
        p = field.text.indexOf(token, p + 1);
    }
    if ((!best || *best < 0.95) && pluralMatch(token, field)) {
        if (contentLength >= 4) {
            return 0.95;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    // With fewer than four characters of content only an exact whole word counts, since a short
    // prefix would hit too many keywords. From four on, prefixes and plurals count too.
    const bool counts = contentLength >= 4 ? *best >= 0.7 : *best == 1.0;
    return counts ? best : std::nullopt;
}

// Several tokens can mark the same letters. Overlapping and touching ranges become one, so [0, 4)
// and [4, 6) give [0, 6); highlightedTitleHtml relies on the sorted, separate result.
QList<SearchRange> mergedRanges(QList<SearchRange> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const SearchRange& a, const SearchRange& b) { return a.start < b.start; });
    QList<SearchRange> merged;
    for (const SearchRange& range : ranges) {
        if (!merged.isEmpty() && range.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, range.end);
        } else {
            merged.append(range);
        }
    }
    return merged;
}

} // namespace

// What score needs to know about the query. Both runs of a search share one Pass; only fuzzy
// changes between them.
struct SettingsSearchIndex::Pass {
    QStringList tokens;
    QString query; // tokens joined by single spaces
    bool allStopWords = false;
    int contentLength = 0;
    double hiddenFactor = 0.6;
    bool fuzzy = false;
};

QString SettingsSearchIndex::normalized(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        out.append(foldedSearchChar(ch));
    }
    return out;
}

// wordStarts has one flag for each character of text, so the matchers can look up any position
// that indexOf returns. flat drops repeated and outer spaces and serves whole-phrase comparison
// only, as its positions no longer fit the source.
SettingsSearchIndex::Field SettingsSearchIndex::Field::prepare(const QString& source)
{
    Field field;
    field.text = normalized(source);
    field.wordStarts.reserve(field.text.size());
    for (qsizetype i = 0; i < field.text.size(); ++i) {
        const bool space = field.text.at(i) == QLatin1Char(' ');
        field.wordStarts.append(!space && (i == 0 || field.text.at(i - 1) == QLatin1Char(' ')));
    }
    field.flat = field.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    return field;
}

SettingsSearchIndex::SettingsSearchIndex(const QList<SettingsSearchItem>& items)
{
    m_entries.reserve(items.size());
    for (const SettingsSearchItem& item : items) {
        Prepared entry{item, Field::prepare(item.title), {}, {}};
        // Same order as item.options, so an index into one is valid for the other; score uses that
        // to report the original label.
        for (const QString& option : item.options) {
            entry.options.append(Field::prepare(option));
        }
        if (!item.isPage) {
            entry.hidden.append(Field::prepare(item.page));
        }
        for (const QString& keyword : item.keywords) {
            entry.hidden.append(Field::prepare(keyword));
        }
        m_entries.append(entry);
    }
}

// Gives no result when a word that is not a stop word matches nowhere, so further words narrow the
// list. strongOut is written only along with a result.
std::optional<SettingsSearchResult>
SettingsSearchIndex::score(const Prepared& entry, const Pass& pass, bool* strongOut) const
{
    const QSet<QString>& stopWords = searchStopWords();
    double sum = 0.0;
    int matched = 0;
    bool strong = true;
    QList<SearchRange> highlights;
    std::optional<qsizetype> bestOption;
    double bestOptionValue = 0.0;
    for (const QString& token : pass.tokens) {
        double s = 0.0;
        bool tokenStrong = false;
        if (const auto title = matchToken(token, entry.title, pass.fuzzy, true, true)) {
            s = title->score;
            tokenStrong = title->score >= 0.7;
            // These stay even if an option or hidden word outscores the title below, so the title
            // still shows what matched in it.
            highlights.append(title->ranges);
        }
        // An option is worth at most 0.85, so the loop ends once the token has that much. A
        // whole-word option still beats a title prefix of 0.75.
        for (qsizetype i = 0; i < entry.options.size() && s < 0.85; ++i) {
            const auto option = matchToken(token, entry.options.at(i), pass.fuzzy, false, false);
            const double floor = pass.fuzzy ? 0.45 : 0.7;
            if (!option || option->score < floor) {
                continue;
            }
            const double value = option->score * 0.85;
            if (value > s) {
                s = value;
                tokenStrong = true;
                if (!bestOption || value > bestOptionValue) {
                    bestOption = i;
                    bestOptionValue = value;
                }
            }
        }
        for (const Field& hidden : entry.hidden) {
            // A hidden word gives at most hiddenFactor, so once the token has that much, none of
            // the rest can raise it.
            if (!(pass.hiddenFactor > s)) {
                break;
            }
            if (!holdsNonSpace(hidden)) {
                continue;
            }
            if (const std::optional<double> h = hiddenScore(token, hidden, pass.contentLength)) {
                s = std::max(s, *h * pass.hiddenFactor);
                tokenStrong = true;
            }
        }
        if (s != 0.0) {
            ++matched;
            strong = strong && tokenStrong;
            sum += s;
        } else if (pass.allStopWords || !stopWords.contains(token)) {
            return std::nullopt;
        }
    }
    if (matched == 0) {
        return std::nullopt;
    }
    // The average runs over matched tokens only, so an ignored stop word does not lower it.
    double total = sum / matched;
    // At most one bonus applies, the closest first. For the title "Usage Pool", the query "usage
    // pool" scores 1.0 + 0.5. The spaces around both texts in the next test make the phrase match
    // whole words, so "menu bar" is not found in "menu bars".
    if (entry.title.flat == pass.query) {
        total += 0.5;
    } else if (pass.tokens.size() >= 2 &&
               (QLatin1Char(' ') + entry.title.flat + QLatin1Char(' '))
                   .contains(QLatin1Char(' ') + pass.query + QLatin1Char(' '))) {
        total += 0.25;
    } else if (bestOption && variantsMeet(entry.options.at(*bestOption).flat, pass.query)) {
        total += 0.1;
    }
    SettingsSearchResult result{entry.item, total, mergedRanges(highlights), std::nullopt};
    if (bestOption) {
        result.matchedOption = entry.item.options.at(*bestOption);
    }
    *strongOut = strong;
    return result;
}

QList<SettingsSearchResult> SettingsSearchIndex::run(const Pass& pass, bool* anyStrong) const
{
    QList<SettingsSearchResult> results;
    *anyStrong = false;
    for (const Prepared& entry : m_entries) {
        bool strong = false;
        if (std::optional<SettingsSearchResult> result = score(entry, pass, &strong)) {
            results.append(*result);
            *anyStrong = *anyStrong || strong;
        }
    }
    // Must be stable: entries with equal scores keep the order in which the constructor received
    // them.
    std::stable_sort(results.begin(), results.end(),
                     [](const SettingsSearchResult& a, const SettingsSearchResult& b) {
                         return a.score > b.score;
                     });
    return results;
}

// The fuzzy run replaces the first list instead of adding to it. It can only find more, so weak
// hits from the first run appear again.
QList<SettingsSearchResult> SettingsSearchIndex::search(const QString& query) const
{
    Pass pass;
    pass.tokens = normalized(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pass.tokens.isEmpty()) {
        return {};
    }
    pass.query = pass.tokens.join(QLatin1Char(' '));
    const QSet<QString>& stopWords = searchStopWords();
    QStringList content;
    for (const QString& token : pass.tokens) {
        if (!stopWords.contains(token)) {
            content.append(token);
        }
    }
    pass.allStopWords = content.isEmpty();
    // Counts the characters of the words that carry meaning, with single spaces between them. "the
    // vpn" gives 3, so hidden words must match whole but weigh 0.8 instead of 0.6. A query of stop
    // words alone counts in full.
    pass.contentLength = static_cast<int>(
        content.isEmpty() ? pass.query.size() : content.join(QLatin1Char(' ')).size());
    pass.hiddenFactor = pass.contentLength < 4 ? 0.8 : 0.6;
    bool anyStrong = false;
    QList<SettingsSearchResult> first = run(pass, &anyStrong);
    if (anyStrong) {
        return first;
    }
    // Also reached when the first run found nothing at all. What this run reports as strong is not
    // used.
    pass.fuzzy = true;
    return run(pass, &anyStrong);
}

} // namespace quillmere::ui::settings
