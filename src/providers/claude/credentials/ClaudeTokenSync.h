#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "insights/ClaudeAutomation.h"
#include "insights/SessionUsage.h"
#include "providers/claude/ParseRecords.h"
#include "providers/claude/ParseResult.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The records every computer of the user publishes about its Claude accounts' token use, and
// the pure operations on them: building, encoding within the store's size limit, reading
// other computers' records, login marks and merging across computers. No state of its own.
namespace quillmere::providers::claude::ClaudeTokenSync {

inline constexpr qint64 kSchemaVersion = 1;
inline constexpr qint64 kMaximumEnvelopeBytes = 49152;

// The first 8 bytes of the SHA-256 digest of the text's UTF-8 bytes, as 16 lowercase hex
// digits: how sessions and tokens are named where they must not be readable.
QString sha256Hex(const QString& text);
// "acct:" + 20 hex digits of the account and organisation ids when an account id is known,
// else "dir:" + the config folder's name.
QString accountKey(const std::optional<QString>& accountUuid,
                   const std::optional<QString>& organizationUuid, const QString& folderName);
// "2025-03-07" in `calendar`, and back (00:00 that day); any other text gives nothing.
QString dayKey(base::Instant date, const base::Calendar& calendar);
std::optional<base::Instant> dateFromDayKey(QStringView key, const base::Calendar& calendar);

// One day of one account.
struct DayRecord {
    TokensByModel tokens; // by model
    ModelCounts messages; // by model

    bool operator==(const DayRecord&) const = default;
};

// A recurring automated prompt of the last week.
struct AutomationTemplateRecord {
    QString label;
    QMap<QString, double> cost; // by day key
    QMap<QString, qint64> runs; // by day key

    bool operator==(const AutomationTemplateRecord&) const = default;
};

// One Claude account as one computer sees it.
struct AccountPayload {
    QString accountKey;
    QMap<QString, DayRecord> days; // by day key
    QList<insights::SessionUsage> sessions;
    QStringList sessionKeys; // hashed ids of every recent session, sorted
    std::optional<QStringList> loginMarks;
    std::optional<QList<insights::SessionUsage>> allTimeSessions;
    std::optional<QMap<QString, insights::ClaudeAutomation::Day>> automation;
    std::optional<QMap<QString, AutomationTemplateRecord>> automationTemplates;

    bool operator==(const AccountPayload&) const = default;
};

// One computer's document.
struct Envelope {
    qint64 schemaVersion = kSchemaVersion;
    QString machineID;
    QString machineLabel;
    base::Instant writtenAt;
    QList<AccountPayload> accounts; // by account key, ascending

    bool operator==(const Envelope&) const = default;

    // Compact JSON, dates as seconds since 2001; nothing when a number is not finite.
    std::optional<QByteArray> encode() const;
    // Nothing when a required key is missing or mistyped anywhere.
    static std::optional<Envelope> decode(QByteArrayView bytes);
};

// One account of another computer, as read here. Never encoded.
struct RemoteDevice {
    QString machineID;
    QString label;
    base::Instant writtenAt;
    AccountPayload payload;

    bool operator==(const RemoteDevice&) const = default;
};

// The record of one account from this computer's parse: the last 32 days, the top 10
// all-time sessions folded to one day each, and at most 8 automations of the last week.
AccountPayload makeAccountPayload(const QString& accountKey, const ParseResult& result,
                                  base::Instant now, const base::Calendar& calendar);
// Trimming keeps sessions in this order: costlier since `cutoff` first, then later ends.
bool topSessionOrder(const insights::SessionUsage& a, const insights::SessionUsage& b,
                     base::Instant cutoff);
// The envelope of these records within the size limit, trimming session lists level by level;
// nothing when even the last level does not fit or a number cannot be written.
std::optional<QByteArray> encodeEnvelope(const QList<AccountPayload>& accounts, base::Instant now,
                                         const QString& machineID, const QString& machineLabel,
                                         const base::Calendar& calendar);
// Another computer's stored record as one device per account; empty when it does not decode,
// has a newer schema, is this computer's own (`ownMachineID`) or older than 31 days.
QList<RemoteDevice> remoteDevices(QByteArrayView stored, const QString& ownMachineID,
                                  base::Instant now, const base::Calendar& calendar);

// A short fingerprint of a refresh token that can be published: equal marks, same login.
QString loginMark(const QString& token);

// The marks of one account's login on this computer. Kept in memory only.
struct LoginMarks {
    std::optional<QString> inUse;
    QStringList spent; // newest first, at most 2
    std::optional<QString> minted;
    std::optional<double> inUseLoginEnd; // seconds since 1970

    bool operator==(const LoginMarks&) const = default;

    void noteInUse(const std::optional<QString>& token, std::optional<double> loginEnd);
    void noteMinted(const QString& previousToken, const QString& newToken);
    void noteSpent(const QString& mark);
    // What to publish: the mark in use, then the spent ones.
    QStringList published() const;
};

// `first` (when present) and then `rest`, each text once, in order.
QStringList orderedUniqueKeys(const std::optional<QString>& first, const QStringList& rest);
// The devices, in order, whose marks include one of `marks`.
QList<RemoteDevice> devicesSharingLogin(const QStringList& marks,
                                        const QList<RemoteDevice>& devices);

// Whose token use a view shows.
struct Scope {
    enum class Kind { AllMacs, ThisMac, Device };

    Kind kind = Kind::AllMacs;
    QString machineID; // for Device

    bool operator==(const Scope&) const = default;

    static inline const QString kPreferenceKey = QStringLiteral("QM.claudeTokens.scope");
    static Scope allMacs() { return Scope{}; }
    static Scope thisMac() { return Scope{Kind::ThisMac, QString()}; }
    static Scope device(QString id) { return Scope{Kind::Device, std::move(id)}; }
    // "" or "all": all computers; "local": this one; anything else: that computer's id.
    static Scope fromStoredValue(const QString& stored);
    QString storedValue() const;
    // A device no longer among `devices` falls back to all computers.
    Scope validated(const QList<RemoteDevice>& devices) const;
};

// This computer's result merged with other computers' records as `scope` asks; a session
// seen on two computers counts once.
ParseResult combinedTokenData(const ParseResult& local, const QList<RemoteDevice>& devices,
                              const Scope& scope, base::Instant now,
                              const base::Calendar& calendar);
// Period totals, per-model maps and costs rebuilt from daily maps.
ParseResult windowedTokenData(const std::map<base::Instant, TokensByModel>& dailyByModel,
                              const std::map<base::Instant, ModelCounts>& dailyModelCounts,
                              const QList<insights::SessionUsage>& sessions, qint64 sessionCount,
                              base::Instant now, const base::Calendar& calendar);
// "Ann's Work Laptop" → "Work Laptop" when the owner's name is short; else the name itself.
QString shortDeviceLabel(const QString& name);
// "This computer"; a device by its short label; "All computers" when no remote matches.
QString scopeTitle(const Scope& scope, const QList<RemoteDevice>& remotes);

} // namespace quillmere::providers::claude::ClaudeTokenSync
