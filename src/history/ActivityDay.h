#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::activity {

// One tool's evidence of work on one day. A plain value.
struct ProviderDaySignal {
    // How the evidence was obtained, strongest first.
    enum class Confidence {
        Strong,       // the Claude Code and Codex daily histories
        Partial,      // every other tool's daily history
        PresenceOnly, // a session log file modified that day
    };

    qint64 observedSessions = 0;
    double peakWindowPercent = 0.0; // peak plus completed usage; may exceed 100
    qint64 loggedSessions = 0;
    Confidence confidence = Confidence::PresenceOnly;

    bool operator==(const ProviderDaySignal&) const = default;

    // 0…1: the largest of the session, window and log parts.
    double strength() const;
    // The strength, at most 0.4 for presence alone.
    double weight() const;
    bool isActive() const { return weight() > 0.0; }

    // The larger of each number and the stronger confidence: never a sum, so importing the
    // same facts twice changes nothing.
    static ProviderDaySignal combine(const ProviderDaySignal& existing,
                                     const ProviderDaySignal& incoming);

    // Every key is required; nullopt for a missing key, a wrong type or an unknown confidence.
    QJsonObject toJson() const;
    static std::optional<ProviderDaySignal> fromJson(const QJsonObject& json);
};

QString toRaw(ProviderDaySignal::Confidence confidence);
std::optional<ProviderDaySignal::Confidence> confidenceFromRaw(QStringView raw);

// One calendar day of the activity log: which tools were used, and how strongly. Keyed by
// tool identifier ("claude", "codex"). A plain value.
struct ActivityDay {
    QString day; // "yyyy-MM-dd" in the local time zone; text order is date order
    QMap<QString, ProviderDaySignal> providers;

    bool operator==(const ActivityDay&) const = default;

    bool isActive() const;
    // 0…100, saturating as the summed weights grow.
    double intensity() const;
    // Combines `signal` into the tool's signal, or stores it when the tool has none yet.
    void add(const QString& tool, const ProviderDaySignal& signal);

    // "yyyy-MM" of the month whose active days have the largest summed intensity; nullopt when
    // no day is active. Of equal months the earliest wins.
    static std::optional<QString> busiestMonth(const QList<ActivityDay>& days);

    QJsonObject toJson() const;
    static std::optional<ActivityDay> fromJson(const QJsonObject& json);
};

} // namespace quillmere::activity
