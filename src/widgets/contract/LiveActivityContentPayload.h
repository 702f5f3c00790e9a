#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::widgets {

class ContractWriter;

// The live feed's records: what the phone's live activity shows of the tools closest to their
// limits. Plain values compared and hashed field by field; times are seconds since 1970 as JSON
// numbers (not the contract's date text), percentages are percent used. Absent optional fields
// are left out of the JSON; decoding needs every required key and refuses a wrong type
// (std::nullopt, never a throw). Non-finite numbers are cleaned on writing (ContractWriter).

// One extra limit window of a tool account.
struct LiveWindowSnapshot {
    QString label;
    double percent = 0.0; // 0 once the window's reset time has passed
    std::optional<double> resetAtEpoch;
    std::optional<double> durationSeconds;

    LiveWindowSnapshot() = default;
    LiveWindowSnapshot(QString label, double percent, std::optional<base::Instant> resetAt,
                       std::optional<double> durationSeconds);

    std::optional<base::Instant> resetAt() const;
    void setResetAt(std::optional<base::Instant> instant);

    bool operator==(const LiveWindowSnapshot&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<LiveWindowSnapshot> fromJson(const QJsonObject& json);
};

// One tool account in the feed.
struct LiveProviderSnapshot {
    QString id; // the tool identifier, or tool ":" account slug ("codex:work")
    QString toolID;
    QString displayName;
    double percent = 0.0; // of the account's headline limit
    std::optional<double> resetAtEpoch;
    qint64 dangerLevel = 0; // larger is more urgent
    QString brandHex;
    std::optional<QString> windowLabel;          // of the account's first limit window
    std::optional<double> windowSeconds;         // length of the first limit window
    std::optional<LiveWindowSnapshot> secondary; // the second limit window

    LiveProviderSnapshot() = default;
    LiveProviderSnapshot(QString id, QString toolID, QString displayName, double percent,
                         std::optional<base::Instant> resetAt, qint64 dangerLevel, QString brandHex,
                         std::optional<QString> windowLabel, std::optional<double> windowSeconds,
                         std::optional<LiveWindowSnapshot> secondary);

    std::optional<base::Instant> resetAt() const;
    void setResetAt(std::optional<base::Instant> instant);

    bool operator==(const LiveProviderSnapshot&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<LiveProviderSnapshot> fromJson(const QJsonObject& json);
};

// The content of one push: the most urgent account and every eligible one, most urgent first.
struct LiveActivityContentPayload {
    LiveProviderSnapshot primary;
    QList<LiveProviderSnapshot> all;

    // The change key: per account "id:P:R:D:S" (percent rounded, reset minute, danger level,
    // secondary label "=" rounded percent), joined by "|", then "#" and the primary's id. Names,
    // colours and window lengths are left out: they alone are no change of content. A number
    // that is not finite or does not fit 64 bits counts as 0.
    QString glanceableSignature() const;

    bool operator==(const LiveActivityContentPayload&) const = default;
    void write(ContractWriter& writer) const;
    // Never fails: the records hold no dates, and non-finite numbers are cleaned.
    QJsonObject toJson() const;
    static std::optional<LiveActivityContentPayload> fromJson(const QJsonObject& json);
};

size_t qHash(const LiveWindowSnapshot& window, size_t seed = 0);
size_t qHash(const LiveProviderSnapshot& snapshot, size_t seed = 0);
size_t qHash(const LiveActivityContentPayload& content, size_t seed = 0);

} // namespace quillmere::widgets
