/*
 * Turns evidence of tool use into comparable strengths, per tool, per day and per month, and
 * converts it to and from JSON. A signal's numbers become a strength, its confidence may cap that
 * to a weight, and a day's intensity grows with the sum of its weights. Merging keeps maxima, so
 * the order in which sources arrive does not change the result. Reading is strict: one bad signal
 * rejects its whole day.
 */
#include "history/ActivityDay.h"

#include "base/Json.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cmath>

namespace quillmere::activity {
namespace {

constexpr QLatin1StringView kDayKey{"day"};
constexpr QLatin1StringView kProvidersKey{"providers"};
constexpr QLatin1StringView kObservedSessionsKey{"observedSessions"};
constexpr QLatin1StringView kPeakWindowPercentKey{"peakWindowPercent"};
constexpr QLatin1StringView kLoggedSessionsKey{"loggedSessions"};
constexpr QLatin1StringView kConfidenceKey{"confidence"};

constexpr double kPresenceWeightCap = 0.4;
constexpr double kIntensityCurve = 1.1;

// Lower is stronger.
int confidenceRank(ProviderDaySignal::Confidence confidence)
{
    // Rests on the enum's declaration order, strongest first; reordering the enumerators would
    // change which confidence combine() keeps.
    return static_cast<int>(confidence);
}

} // namespace

QString toRaw(ProviderDaySignal::Confidence confidence)
{
    switch (confidence) {
    case ProviderDaySignal::Confidence::Strong:
        return QStringLiteral("strong");
    case ProviderDaySignal::Confidence::Partial:
        return QStringLiteral("partial");
    case ProviderDaySignal::Confidence::PresenceOnly:
        return QStringLiteral("presenceOnly");
    }
    return {};
}

std::optional<ProviderDaySignal::Confidence> confidenceFromRaw(QStringView raw)
{
    // Compares with the output of toRaw(), so both directions share one set of spellings. The
    // match is exact, including case.
    for (const auto confidence :
         {ProviderDaySignal::Confidence::Strong, ProviderDaySignal::Confidence::Partial,
          ProviderDaySignal::Confidence::PresenceOnly}) {
        if (raw == toRaw(confidence)) {
            return confidence;
        }
    }
    return std::nullopt;
}

double ProviderDaySignal::strength() const
{
    // Three observed sessions already count as full strength; zero or a negative number counts as
    // nothing.
    const double sessions =
        observedSessions > 0 ? std::min(static_cast<double>(observedSessions) / 3.0, 1.0) : 0.0;
    const double window = peakWindowPercent > 0.0 ? std::min(peakWindowPercent / 100.0, 1.0) : 0.0;
    // Each logged session adds a quarter, so four reach full strength.
    const double logged =
        loggedSessions > 0 ? std::min(static_cast<double>(loggedSessions) * 0.25, 1.0) : 0.0;
    // The parts do not add up: 2 sessions (0.67), a 50 % peak (0.5) and 1 logged session (0.25)
    // give 0.67.
    return std::max({sessions, window, logged});
}

double ProviderDaySignal::weight() const
{
    const double value = strength();
    // Four logged sessions have strength 1.0 but weigh only 0.4 when presence is all that is
    // known.
    return confidence == Confidence::PresenceOnly ? std::min(value, kPresenceWeightCap) : value;
}

ProviderDaySignal ProviderDaySignal::combine(const ProviderDaySignal& existing,
                                             const ProviderDaySignal& incoming)
{
    // The values are listed in the order of the struct's fields, which this initialization depends
    // on. At equal rank the existing confidence stays, which is the same value.
    return ProviderDaySignal{
        std::max(existing.observedSessions, incoming.observedSessions),
        std::max(existing.peakWindowPercent, incoming.peakWindowPercent),
        std::max(existing.loggedSessions, incoming.loggedSessions),
        confidenceRank(incoming.confidence) < confidenceRank(existing.confidence)
            ? incoming.confidence
            : existing.confidence,
    };
}

QJsonObject ProviderDaySignal::toJson() const
{
    return QJsonObject{
        {kObservedSessionsKey, observedSessions},
        {kPeakWindowPercentKey, peakWindowPercent},
        {kLoggedSessionsKey, loggedSessions},
        {kConfidenceKey, toRaw(confidence)},
    };
}

std::optional<ProviderDaySignal> ProviderDaySignal::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    const qint64 observed = reader.requiredInteger(kObservedSessionsKey);
    const double peak = reader.requiredDouble(kPeakWindowPercentKey);
    const qint64 logged = reader.requiredInteger(kLoggedSessionsKey);
    const QString confidenceText = reader.requiredString(kConfidenceKey);
    const std::optional<Confidence> confidence = confidenceFromRaw(confidenceText);
    // The reader is asked once, after all four fields, so any failed field rejects the signal, as
    // does a confidence text that no enumerator has.
    if (!reader.ok() || !confidence) {
        return std::nullopt;
    }
    return ProviderDaySignal{observed, peak, logged, *confidence};
}

bool ActivityDay::isActive() const
{
    return std::any_of(providers.cbegin(), providers.cend(),
                       [](const ProviderDaySignal& signal) { return signal.isActive(); });
}

double ActivityDay::intensity() const
{
    double sum = 0.0;
    for (const ProviderDaySignal& signal : providers) {
        sum += signal.weight();
    }
    // Each further tool adds less, and 100 is approached but not passed by the formula: one signal
    // of weight 1 gives about 67, two give about 89, and a single capped presence of 0.4 gives
    // about 36.
    return sum > 0.0 ? 100.0 * (1.0 - std::exp(-kIntensityCurve * sum)) : 0.0;
}

void ActivityDay::add(const QString& tool, const ProviderDaySignal& signal)
{
    const auto found = providers.find(tool);
    if (found == providers.end()) {
        providers.insert(tool, signal);
        return;
    }
    *found = ProviderDaySignal::combine(*found, signal);
}

std::optional<QString> ActivityDay::busiestMonth(const QList<ActivityDay>& days)
{
    QMap<QString, double> sums; // sorted by month, so the earliest of equal sums wins below
    for (const ActivityDay& day : days) {
        if (day.isActive()) {
            // The first seven characters of "yyyy-MM-dd" are the month, so "2024-03-05" adds to
            // "2024-03".
            sums[day.day.left(7)] += day.intensity();
        }
    }
    std::optional<QString> busiest;
    double largest = 0.0;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        if (!busiest || it.value() > largest) {
            busiest = it.key();
            largest = it.value();
        }
    }
    return busiest;
}

QJsonObject ActivityDay::toJson() const
{
    QJsonObject signalObjects;
    for (auto it = providers.cbegin(); it != providers.cend(); ++it) {
        signalObjects.insert(it.key(), it.value().toJson());
    }
    // The signals are stored as an object keyed by tool identifier, not as an array, so each tool
    // appears once.
    return QJsonObject{{kDayKey, day}, {kProvidersKey, signalObjects}};
}

std::optional<ActivityDay> ActivityDay::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ActivityDay record;
    record.day = reader.requiredString(kDayKey);
    const QJsonObject signalObjects = reader.requiredObject(kProvidersKey);
    if (!reader.ok()) {
        return std::nullopt;
    }
    // A single bad entry fails the whole day instead of being skipped, so the caller can tell
    // damaged data from a day with fewer tools.
    for (auto it = signalObjects.constBegin(); it != signalObjects.constEnd(); ++it) {
        if (!it.value().isObject()) {
            return std::nullopt;
        }
        std::optional<ProviderDaySignal> signal =
            ProviderDaySignal::fromJson(it.value().toObject());
        if (!signal) {
            return std::nullopt;
        }
        record.providers.insert(it.key(), *signal);
    }
    return record;
}

} // namespace quillmere::activity
