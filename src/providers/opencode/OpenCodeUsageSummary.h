#pragma once

#include "base/Instant.h"
#include "providers/opencode/OpenCodeGoWindow.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::providers::opencode {

// The OpenCode plan the user is on. Raw values are the case names.
enum class OpenCodePlan { Auto, PayAsYouGo, Go, GoPlus };
QString toRaw(OpenCodePlan plan);
std::optional<OpenCodePlan> openCodePlanFromRaw(QStringView raw);
// Go and Go Plus.
bool isGo(OpenCodePlan plan);

// What OpenCode's menu-bar readout shows. Raw values are the case names.
enum class OpenCodeDisplayMode { Auto, Percent, Cost, Tokens, Messages };
QString toRaw(OpenCodeDisplayMode mode);
std::optional<OpenCodeDisplayMode> openCodeDisplayModeFromRaw(QStringView raw);

// OpenCode's usage on this computer: today's and all-time totals, one row per provider and
// model, and the Go windows. A plain value; coded in JSON with the field names as keys and
// instants as seconds since 2001-01-01; decoding is strict (a missing or mistyped key, an
// unknown raw value fail the whole record).
struct OpenCodeUsageSummary {
    static constexpr qint64 kSchemaVersion = 2;

    struct ModelUsage {
        QString providerID; // "unknown" when OpenCode recorded none
        QString modelID;
        qint64 messages = 0;
        qint64 inputTokens = 0;
        qint64 outputTokens = 0;
        qint64 reasoningTokens = 0;
        qint64 cacheReadTokens = 0;
        qint64 cacheWriteTokens = 0;
        double cost = 0.0;
        base::Instant lastUsed;

        bool operator==(const ModelUsage&) const = default;

        // "openai/gpt-5"
        QString identity() const { return providerID + QLatin1Char('/') + modelID; }
        QJsonObject toJson() const;
        static std::optional<ModelUsage> fromJson(const QJsonObject& json);
    };

    qint64 schemaVersion = kSchemaVersion;
    qint64 todayTokens = 0;
    double todayCost = 0.0;
    qint64 todayMessages = 0;
    qint64 todaySessions = 0;
    qint64 totalTokens = 0;
    double totalCost = 0.0;
    qint64 totalMessages = 0;
    qint64 totalSessions = 0;
    QList<ModelUsage> models; // most recently used first
    std::optional<base::Instant> lastActivityAt;
    bool detectedGo = false;
    bool detectedZen = false;
    QList<OpenCodeGoWindow> goWindows;

    bool operator==(const OpenCodeUsageSummary&) const = default;

    std::optional<OpenCodeGoWindow> mostUsedGoWindow() const
    {
        return OpenCodeGoWindow::mostUsed(goWindows);
    }

    QJsonObject toJson() const;
    static std::optional<OpenCodeUsageSummary> fromJson(const QJsonObject& json);
};

// The reading of one extra OpenCode Go account the user added with its own key.
struct OpenCodeGoAccountUsage {
    enum class State { Ok, Rejected, Unavailable };

    QString id;
    QString label;
    State state = State::Unavailable;
    QList<OpenCodeGoWindow> windows; // empty when rejected

    bool operator==(const OpenCodeGoAccountUsage&) const = default;

    std::optional<OpenCodeGoWindow> mostUsedWindow() const
    {
        return OpenCodeGoWindow::mostUsed(windows);
    }
    QJsonObject toJson() const;
    static std::optional<OpenCodeGoAccountUsage> fromJson(const QJsonObject& json);
};

QString toRaw(OpenCodeGoAccountUsage::State state);
std::optional<OpenCodeGoAccountUsage::State> goAccountStateFromRaw(QStringView raw);

} // namespace quillmere::providers::opencode
