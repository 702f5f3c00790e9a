/*
 * Decides on each pass whether this computer's widget payload goes out, to a cloud envelope, to
 * the web mirror, or to both. A pass first settles who is reading, then compares two signatures
 * and the time since the last send, and only then builds the envelope. The two targets share that
 * pacing state, so clearing a signature or the last send time makes the next pass send for
 * whichever target is on. Failure to publish is handled by clearing the signatures again.
 */
#include "widgets/publisher/MirrorPush.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "core/CooldownCoordination.h"
#include "sync/MirrorEnvelope.h"
#include "sync/WebMirror.h"
#include "system/CloudKeyValueStore.h"
#include "system/MachineIdentity.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::widgets::publisher {

namespace {

Q_LOGGING_CATEGORY(lcMirror, "quillmere.Mirror")

QString sortedJoined(QList<QString> texts)
{
    // Sorting makes the text independent of order: "b,a" and "a,b" both give "a,b", so a mere
    // reshuffle doesn't count as a change. The list is taken by value, leaving the caller's
    // untouched.
    std::sort(texts.begin(), texts.end());
    return texts.join(QLatin1Char(','));
}

QString mirrorKey(const QString& machineID)
{
    // The key holds the machine id, so removing this computer's envelope leaves those stored under
    // other ids alone.
    return sync::MirrorEnvelope::kKeyPrefix + machineID;
}

} // namespace

QString mirrorLine(const WidgetToolSnapshot& record)
{
    // A percent that is not a number has no whole part: it counts as 0.
    const double percent =
        std::isfinite(record.usagePercent) ? std::trunc(record.usagePercent) : 0.0;
    // Whole minutes keep small shifts of the reset time from changing the signature: 1800000600
    // and 1800000659 seconds both give 30000010.
    const qint64 reset =
        record.resetAt ? static_cast<qint64>(std::floor(record.resetAt->secondsSince1970 / 60.0))
                       : -1;
    return QStringList{record.id(), QString::number(static_cast<qint64>(percent)),
                       QString::number(record.dangerLevel),
                       QString::number(record.isConnected ? 1 : 0), QString::number(reset)}
        .join(QLatin1Char(':'));
}

QString mirrorSignature(const WidgetPayload& payload)
{
    // Records keep the payload's order, so moving one changes the signature, unlike the sorted
    // enabled ids.
    QStringList lines;
    for (const WidgetToolSnapshot& record : payload.tools) {
        lines.append(mirrorLine(record));
    }
    return lines.join(QLatin1Char('|')) + QStringLiteral("#rem:") +
           (payload.showRemaining ? QLatin1Char('1') : QLatin1Char('0')) + QStringLiteral("#en:") +
           sortedJoined(payload.enabledToolIDs);
}

MirrorPush::MirrorPush(base::Clock& clock, base::Preferences& preferences,
                       system::CloudKeyValueStore& cloud, Publish publish)
    : m_clock(clock)
    , m_preferences(preferences)
    , m_cloud(cloud)
    , m_publish(std::move(publish))
{
}

bool MirrorPush::mirrorEnabled() const
{
    return m_preferences.boolValue(kMirrorEnabledKey).value_or(true);
}

QString MirrorPush::machineID()
{
    return sync::mirrorMachineID(m_preferences);
}

bool MirrorPush::phoneRecentlySeen(base::Instant now) const
{
    return sync::phoneSeenRecently(m_cloud, now);
}

bool MirrorPush::hasRecentReader(base::Instant now)
{
    // Both answers are cached, yes and no alike, so a new reader may go unnoticed for up to 600
    // seconds.
    if (m_readerCache && now - m_readerCache->first < kReaderCacheSeconds) {
        return m_readerCache->second;
    }
    const bool reader =
        sync::MirrorEnvelope::hasRecentReader(m_cloud.dictionaryRepresentation(), machineID(), now);
    m_readerCache = std::make_pair(now, reader);
    return reader;
}

void MirrorPush::stopPushing(bool pushEnvelope)
{
    // Cleared so that later passes without readers don't remove the envelope again. The signatures
    // are left alone here, because the web mirror may still be using them for its pacing.
    m_pushing = false;
    qCInfo(lcMirror).noquote()
        << QStringLiteral("mirror: push skipped (pushEnvelope=%1); removing the envelope")
               .arg(pushEnvelope ? QStringLiteral("true") : QStringLiteral("false"));
    static_cast<void>(m_cloud.remove(mirrorKey(machineID())));
    m_cloud.synchronize();
}

void MirrorPush::folderReturned(base::Instant now)
{
    m_lastPushAt.reset();
    m_contentSignature.clear();
    m_shapeSignature.clear();
    // Only a positive answer is renewed, for another 600 seconds from `now`. A negative one keeps
    // its old time and is looked up again as usual.
    if (m_readerCache && m_readerCache->second) {
        m_readerCache->first = now;
    }
}

void MirrorPush::push(const Inputs& inputs, const QString& machineLabel)
{
    const base::Instant now = m_clock.now();
    bool pushEnvelope = mirrorEnabled();
    // Other computers are looked for only when the phone has not been seen, which spares reading
    // the whole store.
    if (pushEnvelope && !phoneRecentlySeen(now)) {
        pushEnvelope = hasRecentReader(now);
    }
    const bool webOn = m_preferences.boolValue(kWebEnabledKey).value_or(false);
    sync::WebMirror& web = sync::WebMirror::shared();
    // The setting is unset on the first pass, so the web mirror is told the switch state once at
    // start and afterwards only when it changes.
    if (!m_webSetting || *m_webSetting != webOn) {
        const bool known = m_webSetting.has_value();
        m_webSetting = webOn;
        web.setSwitchOn(webOn);
        web.resetRetryState();
        if (webOn && known) {
            m_lastPushAt.reset(); // just switched on: send at once
        }
    }
    if (webOn) {
        web.saveRecord(now);
    } else {
        web.pendingUpload.reset();
        // The removal is asked for on each pass for as long as the preference says a record
        // exists, not just at the moment of switching off.
        if (m_preferences.boolValue(kWebRecordKey).value_or(false)) {
            web.removeRecord(machineID(), now);
        }
    }
    if (!pushEnvelope && !webOn) {
        // m_pushing starts true, so the first pass without readers still removes an envelope left
        // by an earlier run. Clearing the pacing state here makes the next active pass send at
        // once.
        if (m_pushing) {
            stopPushing(pushEnvelope);
            m_lastPushAt.reset();
            m_contentSignature.clear();
            m_shapeSignature.clear();
        }
        return;
    }
    const WidgetPayload view = sync::enabledPayload(inputs.payload);
    const QList<QString> order = sync::providerOrder(view.tools, inputs.toolOrder);
    if (pushEnvelope) {
        // Readers are back after a pause: the web mirror may have kept the signatures current
        // meanwhile, so they are cleared or the envelope would wait for the next change or
        // heartbeat.
        if (!m_pushing) {
            m_lastPushAt.reset();
            m_contentSignature.clear();
            m_shapeSignature.clear();
        }
        m_pushing = true;
    } else if (m_pushing) {
        // Only the web mirror is left. The envelope goes, but the web keeps its send time and
        // signatures.
        stopPushing(pushEnvelope);
    }

    const base::Instant now2 = m_clock.now();
    // Built from the view before card extras are attached, so a change in the extras alone does
    // not trigger a send; they go along with the next one.
    const QString content =
        mirrorSignature(view) + QStringLiteral("#order:") + order.join(QLatin1Char(','));
    QList<QString> keys;
    for (const WidgetToolSnapshot& record : view.tools) {
        keys.append(record.id());
    }
    // Shape covers only which records and enabled tools there are, not their figures. It holds at
    // least the "#", so a cleared signature can never match it.
    const QString shape = sortedJoined(keys) + QLatin1Char('#') + sortedJoined(view.enabledToolIDs);
    // No earlier send counts as endlessly long ago, which satisfies the heartbeat below.
    const double elapsed = m_lastPushAt ? now2 - *m_lastPushAt : std::numeric_limits<double>::max();
    // A percent going from 57 to 58 ten seconds after a send waits until 30 seconds have passed; a
    // tool added at that moment goes out at once. A changed order or remaining choice counts as
    // content and waits too.
    const bool send = shape != m_shapeSignature ||
                      (content != m_contentSignature && elapsed >= kFigureSpacing) ||
                      elapsed >= (inputs.liveMode ? kLiveHeartbeat : kHeartbeat);
    if (!send) {
        return;
    }
    m_lastPushAt = now2;
    m_contentSignature = content;
    m_shapeSignature = shape;

    sync::MirrorEnvelope envelope;
    envelope.machineID = machineID();
    envelope.machineLabel = machineLabel;
    envelope.pushedAt = m_clock.now();
    envelope.providerOrder = order;
    for (auto it = inputs.accountKeys.cbegin(); it != inputs.accountKeys.cend(); ++it) {
        // Only accounts whose record is in the filtered view are named, so keys of disabled tools
        // are not sent.
        if (keys.contains(it.key())) {
            envelope.accountKeys.insert(it.key(), it.value());
        }
    }
    envelope.payload = view;
    if (inputs.app && inputs.cards) {
        // The card extras travel only to the phone and other computers, never to the widgets.
        envelope.payload = sync::attachingExtras(
            view, CompanionCards::extrasByAccount(*inputs.app, *inputs.cards));
    }
    if (webOn) {
        // If the envelope can't be encoded within the budget, no new upload is set, and the
        // envelope push below still goes ahead.
        if (std::optional<QByteArray> bytes = sync::MirrorEnvelope::encodeWithinBudget(
                envelope, sync::MirrorEnvelope::kMaximumBudget)) {
            web.pendingUpload = sync::WebMirror::Upload{std::move(*bytes), envelope.machineID,
                                                        envelope.machineLabel, envelope.pushedAt};
        }
        // Called again although the pass began with it, because only now is the new upload in
        // place.
        web.saveRecord(m_clock.now());
    }
    if (!pushEnvelope) {
        return;
    }
    // The constructor's callback must not be empty: calling an empty std::function throws.
    const std::optional<int> written = m_publish(envelope, m_clock.now());
    if (!written) {
        // Not written (the publisher logged why): try again at the next pass.
        m_contentSignature.clear();
        // The cleared shape differs from any real one, so the next pass sends without waiting for
        // the spacing, although the last send time is kept.
        m_shapeSignature.clear();
        return;
    }
    // The computer's name is the user's own: it goes to the log only as a fingerprint.
    qCInfo(lcMirror).noquote() << QStringLiteral("mirror: pushed %1 bytes for %2 (tools=%3)")
                                      .arg(*written)
                                      .arg(base::fingerprint(machineLabel))
                                      .arg(view.tools.size());
}

} // namespace quillmere::widgets::publisher
