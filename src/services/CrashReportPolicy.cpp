/*
 * Keeps the memory of crash sending in the preferences: which reports went out, when, and from
 * what instant crashes count. The uploader loads the record, asks it how many sends remain, marks
 * each accepted send and saves it again. load() accepts a record whole or not at all, and the
 * on/off switch lives under its own key.
 */
#include "services/CrashReportPolicy.h"

#include "base/Json.h"
#include "base/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace quillmere::services {

std::optional<CrashReportPolicy> CrashReportPolicy::load(const base::Preferences& preferences)
{
    const std::optional<QByteArray> stored = preferences.data(kStateKey);
    const std::optional<QJsonObject> json =
        stored ? base::json::parseObject(*stored) : std::nullopt;
    if (!json) {
        return std::nullopt;
    }
    const QJsonValue since = json->value(QStringLiteral("since"));
    const QJsonValue sent = json->value(QStringLiteral("sent"));
    const QJsonValue sentAt = json->value(QStringLiteral("sentAt"));
    if (!since.isDouble() || !std::isfinite(since.toDouble()) || !sent.isArray() ||
        !sentAt.isArray()) {
        return std::nullopt;
    }
    CrashReportPolicy policy;
    policy.since = base::Instant::fromSecondsSince2001(since.toDouble());
    // One entry that is not text discards the whole record, so a caller never works with part of
    // the list of sent reports.
    for (const QJsonValue& id : sent.toArray()) {
        if (!id.isString()) {
            return std::nullopt;
        }
        policy.sent.append(id.toString());
    }
    for (const QJsonValue& at : sentAt.toArray()) {
        if (!at.isDouble() || !std::isfinite(at.toDouble())) {
            return std::nullopt;
        }
        policy.sentAt.append(base::Instant::fromSecondsSince2001(at.toDouble()));
    }
    return policy;
}

void CrashReportPolicy::save(base::Preferences& preferences) const
{
    QJsonArray sentAtJson;
    for (const base::Instant& at : sentAt) {
        sentAtJson.append(at.secondsSince2001());
    }
    const QJsonObject json{{QStringLiteral("since"), since.secondsSince2001()},
                           {QStringLiteral("sent"), QJsonArray::fromStringList(sent)},
                           {QStringLiteral("sentAt"), sentAtJson}};
    preferences.setData(kStateKey, QJsonDocument(json).toJson(QJsonDocument::Compact));
}

int CrashReportPolicy::remaining(base::Instant now) const
{
    // A send exactly 24 hours old no longer counts. With sends 1, 23 and 25 hours ago, two are
    // recent and 3 remain; a time later than `now` counts as recent too.
    const auto recent = std::count_if(sentAt.begin(), sentAt.end(),
                                      [now](base::Instant at) { return now - at < kDay; });
    return std::max(0, kDailyAllowance - static_cast<int>(recent));
}

void CrashReportPolicy::markSent(const QString& identifier, base::Instant now)
{
    sent.append(identifier);
    // Drops the oldest identifiers: the 101st send pushes out the first.
    if (sent.size() > kSentMemory) {
        sent.remove(0, sent.size() - kSentMemory);
    }
    QList<base::Instant> recent;
    for (const base::Instant& at : sentAt) {
        if (now - at < kDay) {
            recent.append(at);
        }
    }
    recent.append(now);
    if (recent.size() > kDailyAllowance) {
        recent.remove(0, recent.size() - kDailyAllowance);
    }
    sentAt = recent;
}

bool CrashReportPolicy::isSendingEnabled(const base::Preferences& preferences)
{
    return preferences.boolValue(kEnabledKey).value_or(true);
}

void CrashReportPolicy::setSendingEnabled(base::Preferences& preferences, bool enabled,
                                          base::Instant now)
{
    // With no readable record a default one is written with `since` at `now`, so the uploader
    // finds a stored state and does not take its next start for the first run. An existing record
    // keeps its sent reports and send times.
    if (enabled) {
        CrashReportPolicy policy = load(preferences).value_or(CrashReportPolicy{});
        policy.since = now;
        policy.save(preferences);
    }
    preferences.setBool(kEnabledKey, enabled);
}

} // namespace quillmere::services
