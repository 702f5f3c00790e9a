/*
 * Turns the flat agy rows into what the views draw. Each row's label yields a family, groups()
 * collects rows by family, windows() picks the gauges of one family, and usageRows() merges
 * near-equal rows of a family into single lines. Labels are the only source for families and model
 * names, so the text rules here decide what is grouped together. Nothing is kept between calls
 * apart from compiled patterns.
 */
#include "providers/antigravity/AntigravityQuotaTypes.h"

#include "providers/common/ReplyNumbers.h"

#include <QCollator>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::antigravity::AntigravityQuotaTypes {
namespace {

constexpr QStringView kAgyFamilySeparator = u" \u00B7 ";

// The key ignores the " Models" ending, so family names that differ only in it share a group. A
// name that leaves no slug gets "other".
QString agyGroupKey(const QString& family)
{
    return AntigravityCLIQuota::slug(shortName(family), QStringLiteral("other"));
}

// A row without a window length is not weekly, so windows() can choose it as the main gauge.
bool agyIsWeekly(const GeminiModelQuota& row)
{
    return row.windowSeconds && *row.windowSeconds >= kWeeklyWindow;
}

// Whether `row` may join the cluster that `first` began.
bool agyMerges(const GeminiModelQuota& first, const GeminiModelQuota& row)
{
    // Each row is compared with the first of its cluster, not the latest, so a cluster cannot
    // drift: with 10.0, 10.4 and 10.8 percent, the last one starts a new cluster although it is
    // close to 10.4. The negated test also turns away a NaN.
    if (!(std::fabs(first.usedPercent - row.usedPercent) < 0.5)) {
        return false;
    }
    // Two rows without a reset time may merge, but one with and one without may not; this also
    // guards the dereference below.
    if (first.resetTime.has_value() != row.resetTime.has_value()) {
        return false;
    }
    if (first.resetTime && !(std::fabs(*first.resetTime - *row.resetTime) < 60.0)) {
        return false;
    }
    // Window lengths must be equal exactly, and two absent lengths count as equal.
    return first.windowSeconds == row.windowSeconds;
}

} // namespace

QString shortName(const QString& groupName)
{
    // Whitespace is required before the word, so the bare name "Models" stays whole.
    static const QRegularExpression kModels(QStringLiteral("\\s+models?$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    QString stripped = groupName;
    stripped.remove(kModels);
    return stripped.isEmpty() ? groupName : stripped;
}

providers::GeminiQuotaService::QuotaResult quotaResult(const QList<AntigravityCLIQuota::Row>& rows)
{
    providers::GeminiQuotaService::QuotaResult result;
    for (const AntigravityCLIQuota::Row& row : rows) {
        GeminiModelQuota quota;
        quota.modelId = row.id;
        quota.displayLabel = row.label;
        quota.usedPercent = row.usedPercent;
        quota.remainingPercent = 100.0 - row.usedPercent;
        quota.resetTime = row.resetTime;
        quota.windowSeconds = row.windowSeconds;
        result.modelQuotas.append(quota);
    }
    return result;
}

// A label with the separator names its family outright. Otherwise the first run of ASCII letters
// decides: "GPT-5" gives "GPT" and joins Claude, while "4.5" has none and gives nullopt.
std::optional<QString> familyName(const QString& label)
{
    const QString trimmed = label.trimmed();
    const qsizetype separator = trimmed.indexOf(kAgyFamilySeparator);
    if (separator >= 0) {
        // Takes off an existing " Models" before adding it, so the ending is not doubled.
        return shortName(trimmedBlanks(trimmed.left(separator))) + QStringLiteral(" Models");
    }
    static const QRegularExpression kLetters(QStringLiteral("[A-Za-z]+"));
    const QRegularExpressionMatch match = kLetters.match(trimmed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString run = match.captured(0);
    const QString lower = run.toLower();
    if (lower == u"claude" || lower == u"gpt") {
        return QStringLiteral("Claude and GPT Models");
    }
    if (lower == u"gemini" || lower == u"orchestrator") {
        return QStringLiteral("Gemini Models");
    }
    // A run with any capital keeps its own spelling, so "GLM-4" gives "GLM Models"; an
    // all-lowercase run gets a capital first letter, so "llama-3" gives "Llama Models".
    if (lower != run) {
        return run + QStringLiteral(" Models");
    }
    return run.left(1).toUpper() + run.mid(1) + QStringLiteral(" Models");
}

QList<Group> groups(const QList<GeminiModelQuota>& rows)
{
    QList<Group> found;
    QHash<QString, qsizetype> byKey;
    for (qsizetype position = 0; position < rows.size(); ++position) {
        const std::optional<QString> family = familyName(rows[position].displayName());
        if (!family) {
            continue;
        }
        const QString key = agyGroupKey(*family);
        auto it = byKey.constFind(key);
        if (it == byKey.cend()) {
            // The index is taken before the append, so it is the position the new group is about
            // to get. The hash holds indexes because growing the list may move its groups.
            it = byKey.insert(key, found.size());
            found.append(Group{key, *family, {}, {}});
        }
        found[*it].items.append(rows[position]);
        found[*it].positions.append(position);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Gemini comes first, then names by locale order. Names the collator finds equal are ordered
    // by id, which is unique here, so the order does not depend on the input.
    std::stable_sort(found.begin(), found.end(), [&collator](const Group& a, const Group& b) {
        const bool aGemini = a.id == u"gemini";
        const bool bGemini = b.id == u"gemini";
        if (aGemini != bGemini) {
            return aGemini;
        }
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    // Cut only after sorting, so Gemini is never the group that drops out. Rows of a dropped group
    // are not lost to usageRows, which lists them singly at the end.
    if (found.size() > kGroupLimit) {
        found.resize(kGroupLimit);
    }
    return found;
}

std::optional<Windows> windows(const QList<GeminiModelQuota>& rows)
{
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    QList<GeminiModelQuota> ordered = rows;
    // With the fullest row first, the first match in the loop below is also the most used of its
    // kind.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const GeminiModelQuota& a, const GeminiModelQuota& b) {
                         return a.usedPercent > b.usedPercent;
                     });
    // main and daily are placeholders here and are set again below.
    Windows result{ordered.first(), std::nullopt, false, std::nullopt, ordered.first()};
    std::optional<GeminiModelQuota> main;
    for (const GeminiModelQuota& row : ordered) {
        if (agyIsWeekly(row)) {
            if (!result.week) {
                result.week = row;
            }
        } else if (!main) {
            main = row;
        }
        if (!result.session && row.windowSeconds &&
            std::fabs(*row.windowSeconds - kSessionWindow) < 60.0) {
            result.session = row;
        }
    }
    // A family with a weekly row at 70% and a five-hour row at 40% gets the five-hour row as main
    // and session, and a week card. With the weekly row alone, that row becomes main and the card
    // is not shown, as it would repeat the gauge.
    result.main = main.value_or(ordered.first());
    result.showsWeekCard = result.week && main;
    if (result.week) {
        result.daily = *result.week;
    } else {
        // Without a weekly row the shortest positive window is used; on equal lengths the more
        // used row wins because it comes first.
        std::optional<GeminiModelQuota> shortest;
        for (const GeminiModelQuota& row : ordered) {
            if (row.windowSeconds && *row.windowSeconds > 0 &&
                (!shortest || *row.windowSeconds < *shortest->windowSeconds)) {
                shortest = row;
            }
        }
        result.daily = shortest.value_or(ordered.first());
    }
    return result;
}

UsageRow usageRow(const QList<GeminiModelQuota>& items, const std::optional<QString>& groupName)
{
    UsageRow row;
    row.items = items;
    for (const GeminiModelQuota& item : items) {
        const QString model = modelName(item.displayName());
        if (!row.models.contains(model)) {
            row.models.append(model);
        }
    }
    // A single row keeps its full label with the effort. Several rows of one model, such as "GPT-5
    // high" and "GPT-5 low", are titled "GPT-5", and rows of different models take the group's
    // name.
    if (items.size() == 1) {
        row.title = items.first().displayName();
    } else if (row.models.size() == 1) {
        row.title = row.models.first();
    } else {
        row.title = groupName.value_or(items.first().displayName());
    }
    return row;
}

// Lines follow the group order, and inside a group the order in which clusters began.
QList<UsageRow> usageRows(const QList<GeminiModelQuota>& rows)
{
    QList<UsageRow> result;
    QSet<qsizetype> placed;
    for (const Group& group : groups(rows)) {
        QList<QList<GeminiModelQuota>> clusters;
        for (qsizetype index = 0; index < group.items.size(); ++index) {
            const GeminiModelQuota& item = group.items[index];
            // Records input positions, not ids, so rows with equal ids are still told apart.
            placed.insert(group.positions[index]);
            auto cluster = std::find_if(clusters.begin(), clusters.end(),
                                        [&item](const QList<GeminiModelQuota>& candidate) {
                                            return agyMerges(candidate.first(), item);
                                        });
            if (cluster == clusters.end()) {
                clusters.append({item});
            } else {
                cluster->append(item);
            }
        }
        for (const QList<GeminiModelQuota>& cluster : clusters) {
            result.append(usageRow(cluster, group.name));
        }
    }
    // Picks up rows without a family and those of groups beyond the limit, each as its own line in
    // input order.
    for (qsizetype position = 0; position < rows.size(); ++position) {
        if (!placed.contains(position)) {
            result.append(usageRow({rows[position]}, std::nullopt));
        }
    }
    return result;
}

QString modelName(const QString& label)
{
    // The model part is lazy, so the longest suffix is taken off: "Claude Sonnet Thinking High"
    // gives "Claude Sonnet". A separator must stand before the suffix, so a label that is only
    // "Max" stays whole.
    static const QRegularExpression kEffort(
        QStringLiteral("^(?<model>.*?\\S)[\\s\\p{Pd}:,(\\[]+(?:thinking[\\s\\p{Pd}:]*)?"
                       "(?:extra[\\s\\p{Pd}]?high|xhigh|high|medium|med|low|minimal|max|thinking)"
                       "(?:[\\s\\p{Pd}]*(?:thinking|effort|reasoning))?\\s*[)\\]]?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    Q_ASSERT(kEffort.isValid());
    const QRegularExpressionMatch match = kEffort.match(label);
    if (match.hasMatch() && match.capturedStart(QStringLiteral("model")) >= 0) {
        return match.captured(QStringLiteral("model"));
    }
    return label;
}

QString historyKey(const QString& groupID, std::optional<double> windowSeconds)
{
    QString key = QStringLiteral("antigravity-") + groupID;
    // The threshold is 518400 s, so a seven-day window of 604800 s gets the suffix and a five-hour
    // or absent one does not.
    if (windowSeconds && *windowSeconds >= kWeeklyWindow) {
        key += QStringLiteral("-weekly");
    }
    return key;
}

QString columnLetter(const QString& groupName)
{
    for (const QChar character : shortName(groupName)) {
        if (character.isLetter()) {
            return QString(character).toUpper();
        }
    }
    return QStringLiteral("A");
}

// One matching item covers its whole merged row; an empty list of rows gives false.
bool hasUncoveredRow(const QList<UsageRow>& rows, const QSet<QString>& ids)
{
    return std::any_of(rows.begin(), rows.end(), [&ids](const UsageRow& row) {
        return std::none_of(
            row.items.begin(), row.items.end(),
            [&ids](const GeminiModelQuota& item) { return ids.contains(item.modelId); });
    });
}

} // namespace quillmere::providers::antigravity::AntigravityQuotaTypes
