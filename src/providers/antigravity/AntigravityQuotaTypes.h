#pragma once

#include "providers/antigravity/AntigravityCLIQuota.h"
#include "providers/common/GeminiModelQuota.h"
#include "providers/common/GeminiQuotaService.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::providers::antigravity {

// The Antigravity quota as the views show it: model families of the flat agy rows, the windows
// of one family, and the merged rows of the "Usage by Product" section. Pure functions of the
// current rows, recomputed on every use; any thread.
namespace AntigravityQuotaTypes {

using providers::GeminiModelQuota;

inline constexpr double kWeeklyWindow = 518400.0;
inline constexpr double kSessionWindow = 18000.0;
inline constexpr int kGroupLimit = 6;

// One model family.
struct Group {
    QString id;   // "gemini", "claude-and-gpt", or "other"
    QString name; // ends in " Models"
    QList<GeminiModelQuota> items;
    QList<qsizetype> positions; // of `items` in the list they were grouped from

    bool operator==(const Group&) const = default;
};

// The gauges of one family.
struct Windows {
    GeminiModelQuota main;
    std::optional<GeminiModelQuota> week;
    bool showsWeekCard = false;
    std::optional<GeminiModelQuota> session;
    GeminiModelQuota daily; // its window decides the history key

    bool operator==(const Windows&) const = default;
};

// One line of "Usage by Product".
struct UsageRow {
    QString title;
    QList<GeminiModelQuota> items;
    QStringList models;

    bool operator==(const UsageRow&) const = default;
};

// The agy rows as quota rows, no account.
providers::GeminiQuotaService::QuotaResult quotaResult(const QList<AntigravityCLIQuota::Row>& rows);
// "Gemini Models · Gemini 3 Pro" → "Gemini Models"; "GPT-5" → "Claude and GPT Models"; nullopt
// for a label without letters.
std::optional<QString> familyName(const QString& label);
// At most six families, "gemini" first, the rest by name; rows without a family are left out.
QList<Group> groups(const QList<GeminiModelQuota>& rows);
// nullopt for no rows.
std::optional<Windows> windows(const QList<GeminiModelQuota>& rows);
QList<UsageRow> usageRows(const QList<GeminiModelQuota>& rows);
// `items` must not be empty.
UsageRow usageRow(const QList<GeminiModelQuota>& items, const std::optional<QString>& groupName);
// The label without a trailing effort or thinking suffix: "GPT-5 high" → "GPT-5".
QString modelName(const QString& label);
// The family name without a trailing " Models": "Gemini Models" → "Gemini"; unchanged when that
// would leave nothing.
QString shortName(const QString& groupName);
// "antigravity-<group>", with "-weekly" for a window of six days or more.
QString historyKey(const QString& groupID, std::optional<double> windowSeconds);
// The group's menu-bar letter: the first letter of its name, "A" without one.
QString columnLetter(const QString& groupName);
// Whether some usage row has no item among `ids`.
bool hasUncoveredRow(const QList<UsageRow>& rows, const QSet<QString>& ids);

} // namespace AntigravityQuotaTypes
} // namespace quillmere::providers::antigravity
