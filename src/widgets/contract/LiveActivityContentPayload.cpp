/*
 * Turns the live feed's records into JSON and back, derives a short text key that shows whether
 * the visible content changed, and hashes the records. Writing goes from the payload down through
 * its accounts to their second window, with each level putting its own fields into a
 * ContractWriter. Decoding mirrors this with a ContractReader per record and yields a record only
 * if the reader is still ok after the last field. Reset times are held as plain seconds and become
 * a base::Instant only in the constructors and the resetAt accessors.
 */
#include "widgets/contract/LiveActivityContentPayload.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace quillmere::widgets {

namespace {
// Each key is used by both write() and fromJson(), so the two directions can't drift apart in
// spelling. The percent and resetAtEpoch keys serve the window and the account records alike.
constexpr QLatin1StringView kLiveLabel{"label"};
constexpr QLatin1StringView kLivePercent{"percent"};
constexpr QLatin1StringView kLiveResetAtEpoch{"resetAtEpoch"};
constexpr QLatin1StringView kLiveDurationSeconds{"durationSeconds"};
constexpr QLatin1StringView kLiveId{"id"};
constexpr QLatin1StringView kLiveToolID{"toolID"};
constexpr QLatin1StringView kLiveDisplayName{"displayName"};
constexpr QLatin1StringView kLiveDangerLevel{"dangerLevel"};
constexpr QLatin1StringView kLiveBrandHex{"brandHex"};
constexpr QLatin1StringView kLiveWindowLabel{"windowLabel"};
constexpr QLatin1StringView kLiveWindowSeconds{"windowSeconds"};
constexpr QLatin1StringView kLiveSecondary{"secondary"};
constexpr QLatin1StringView kLivePrimary{"primary"};
constexpr QLatin1StringView kLiveAll{"all"};

// An absent instant stays absent instead of becoming 0, which would read as a real time in 1970.
std::optional<double> liveEpochSeconds(std::optional<base::Instant> instant)
{
    return instant ? std::optional(instant->secondsSince1970) : std::nullopt;
}

std::optional<base::Instant> liveInstantAt(std::optional<double> epoch)
{
    return epoch ? std::optional(base::Instant::fromSecondsSince1970(*epoch)) : std::nullopt;
}

// A whole number for the signature; one that is not finite or does not fit 64 bits is 0, so a
// bad figure can neither stop the feed nor reach the text as "nan".
QString liveSignatureInteger(double whole)
{
    // 2^63 is exact as a double, while the largest qint64, 2^63 - 1, is not. Hence the uneven
    // bounds below: 2^63 itself is refused, but -2^63 still fits and passes.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // Must come before the cast: converting a NaN or an out-of-range double to an integer is
    // undefined behaviour in C++.
    if (!std::isfinite(whole) || whole >= kLimit || whole < -kLimit) {
        return QStringLiteral("0");
    }
    return QString::number(static_cast<qint64>(whole));
}

// Rounded to the nearest whole number, halves away from zero (std::round's rule).
QString liveRoundedPercent(double percent)
{
    // 79.5 gives "80" and 79.4 gives "79", so movement within the same whole percent leaves the
    // signature alone.
    return liveSignatureInteger(std::round(percent));
}

} // namespace

LiveWindowSnapshot::LiveWindowSnapshot(QString windowLabel, double windowPercent,
                                       std::optional<base::Instant> windowResetAt,
                                       std::optional<double> windowDuration)
    : label(std::move(windowLabel))
    , percent(windowPercent)
    , resetAtEpoch(liveEpochSeconds(windowResetAt))
    , durationSeconds(windowDuration)
{
}

std::optional<base::Instant> LiveWindowSnapshot::resetAt() const
{
    return liveInstantAt(resetAtEpoch);
}

// Passing std::nullopt clears the reset time.
void LiveWindowSnapshot::setResetAt(std::optional<base::Instant> instant)
{
    resetAtEpoch = liveEpochSeconds(instant);
}

void LiveWindowSnapshot::write(ContractWriter& writer) const
{
    writer.set(kLiveLabel, label);
    writer.setNumber(kLivePercent, percent);
    writer.setOptionalNumber(kLiveResetAtEpoch, resetAtEpoch);
    writer.setOptionalNumber(kLiveDurationSeconds, durationSeconds);
}

std::optional<LiveWindowSnapshot> LiveWindowSnapshot::fromJson(const QJsonObject& json)
{
    // Fields are read straight through and ok() is asked once at the end, so a window with a bad
    // field is dropped whole and never handed out half filled.
    ContractReader reader(json);
    LiveWindowSnapshot window;
    window.label = reader.requiredString(kLiveLabel);
    window.percent = reader.requiredNumber(kLivePercent);
    window.resetAtEpoch = reader.optionalNumber(kLiveResetAtEpoch);
    window.durationSeconds = reader.optionalNumber(kLiveDurationSeconds);
    return reader.ok() ? std::optional(std::move(window)) : std::nullopt;
}

LiveProviderSnapshot::LiveProviderSnapshot(QString snapshotId, QString snapshotToolID,
                                           QString snapshotName, double snapshotPercent,
                                           std::optional<base::Instant> snapshotResetAt,
                                           qint64 snapshotDanger, QString snapshotBrand,
                                           std::optional<QString> firstWindowLabel,
                                           std::optional<double> firstWindowSeconds,
                                           std::optional<LiveWindowSnapshot> secondWindow)
    : id(std::move(snapshotId))
    , toolID(std::move(snapshotToolID))
    , displayName(std::move(snapshotName))
    , percent(snapshotPercent)
    , resetAtEpoch(liveEpochSeconds(snapshotResetAt))
    , dangerLevel(snapshotDanger)
    , brandHex(std::move(snapshotBrand))
    , windowLabel(std::move(firstWindowLabel))
    , windowSeconds(firstWindowSeconds)
    , secondary(std::move(secondWindow))
{
}

std::optional<base::Instant> LiveProviderSnapshot::resetAt() const
{
    return liveInstantAt(resetAtEpoch);
}

void LiveProviderSnapshot::setResetAt(std::optional<base::Instant> instant)
{
    resetAtEpoch = liveEpochSeconds(instant);
}

void LiveProviderSnapshot::write(ContractWriter& writer) const
{
    writer.set(kLiveId, id);
    writer.set(kLiveToolID, toolID);
    writer.set(kLiveDisplayName, displayName);
    writer.setNumber(kLivePercent, percent);
    writer.setOptionalNumber(kLiveResetAtEpoch, resetAtEpoch);
    writer.setInteger(kLiveDangerLevel, dangerLevel);
    writer.set(kLiveBrandHex, brandHex);
    writer.setOptional(kLiveWindowLabel, windowLabel);
    writer.setOptionalNumber(kLiveWindowSeconds, windowSeconds);
    writer.setOptionalRecord(kLiveSecondary, secondary);
}

// An absent window label, window length, reset time or second window is accepted and stays
// std::nullopt; the other fields must be present.
std::optional<LiveProviderSnapshot> LiveProviderSnapshot::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    LiveProviderSnapshot snapshot;
    snapshot.id = reader.requiredString(kLiveId);
    snapshot.toolID = reader.requiredString(kLiveToolID);
    snapshot.displayName = reader.requiredString(kLiveDisplayName);
    snapshot.percent = reader.requiredNumber(kLivePercent);
    snapshot.resetAtEpoch = reader.optionalNumber(kLiveResetAtEpoch);
    snapshot.dangerLevel = reader.requiredInteger(kLiveDangerLevel);
    snapshot.brandHex = reader.requiredString(kLiveBrandHex);
    snapshot.windowLabel = reader.optionalString(kLiveWindowLabel);
    snapshot.windowSeconds = reader.optionalNumber(kLiveWindowSeconds);
    snapshot.secondary = reader.optionalRecord<LiveWindowSnapshot>(kLiveSecondary);
    return reader.ok() ? std::optional(std::move(snapshot)) : std::nullopt;
}

// For example, a sole account "codex:work" at 79.6 percent, resetting at 1700000000, with danger
// level 2 and no second window, gives "codex:work:80:28333333:2:-#codex:work". Accounts are taken
// in list order, so a mere reordering also changes the key.
QString LiveActivityContentPayload::glanceableSignature() const
{
    const QString none = QStringLiteral("-");
    QStringList parts;
    parts.reserve(all.size());
    for (const LiveProviderSnapshot& snapshot : all) {
        // Whole minutes hide small shifts of the reset time: 120 and 179 seconds both give "2",
        // and 180 gives "3". The test is for presence, not value, so a reset at 0 reads "0" and
        // only a missing one reads "-".
        const QString reset = snapshot.resetAtEpoch
                                  ? liveSignatureInteger(std::trunc(*snapshot.resetAtEpoch / 60.0))
                                  : none;
        const QString second = snapshot.secondary
                                   ? snapshot.secondary->label + QLatin1Char('=') +
                                         liveRoundedPercent(snapshot.secondary->percent)
                                   : none;
        parts.append(snapshot.id + QLatin1Char(':') + liveRoundedPercent(snapshot.percent) +
                     QLatin1Char(':') + reset + QLatin1Char(':') +
                     QString::number(snapshot.dangerLevel) + QLatin1Char(':') + second);
    }
    // The primary adds just its id, so its figures count only through its entry in `all`. With an
    // empty list the key is "#" followed by that id.
    return parts.join(QLatin1Char('|')) + QLatin1Char('#') + primary.id;
}

void LiveActivityContentPayload::write(ContractWriter& writer) const
{
    writer.setRecord(kLivePrimary, primary);
    writer.setRecords(kLiveAll, all);
}

QJsonObject LiveActivityContentPayload::toJson() const
{
    ContractWriter writer;
    write(writer);
    return writer.object();
}

// Both keys are required: a payload with a primary but no list is refused.
std::optional<LiveActivityContentPayload>
LiveActivityContentPayload::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    LiveActivityContentPayload content;
    content.primary = reader.requiredRecord<LiveProviderSnapshot>(kLivePrimary);
    content.all = reader.requiredRecords<LiveProviderSnapshot>(kLiveAll);
    return reader.ok() ? std::optional(std::move(content)) : std::nullopt;
}

// Covers the same fields as the defaulted operator==. Equal values must hash equal, so never add
// something here that equality ignores.
size_t qHash(const LiveWindowSnapshot& window, size_t seed)
{
    return ContractHasher(seed)
        .add(window.label)
        .add(window.percent)
        .add(window.resetAtEpoch)
        .add(window.durationSeconds)
        .value();
}

// Unlike the signature, this includes the name, colour and window length, as equality does. A
// field added to the struct joins operator== by itself but has to be added here by hand, or
// records differing only in it will collide.
size_t qHash(const LiveProviderSnapshot& snapshot, size_t seed)
{
    return ContractHasher(seed)
        .add(snapshot.id)
        .add(snapshot.toolID)
        .add(snapshot.displayName)
        .add(snapshot.percent)
        .add(snapshot.resetAtEpoch)
        .add(snapshot.dangerLevel)
        .add(snapshot.brandHex)
        .add(snapshot.windowLabel)
        .add(snapshot.windowSeconds)
        .add(snapshot.secondary)
        .value();
}

size_t qHash(const LiveActivityContentPayload& content, size_t seed)
{
    return ContractHasher(seed).add(content.primary).add(content.all).value();
}

} // namespace quillmere::widgets
