#pragma once

#include "base/Calendar.h"
#include "history/ActivityDay.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace quillmere::activity {

// A fixed 1000 × 560 picture of the user's activity for copying, saving and sharing: a title,
// one large figure with its caption, the heat map of the last 30 weeks, a line of details and
// the product's name. Everything comes from the days handed in. A plain value; main thread.
class ActivityShareCard {
public:
    struct Subject {
        enum class Kind { Month, Year, Streak };
        Kind kind = Kind::Streak;
        QString periodKey; // "m:2026-03" or "y:2026"; empty for Streak

        bool operator==(const Subject&) const = default;
    };
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 560;
    static constexpr int kHeatmapDays = 210;

    // `days` one per consecutive calendar day, oldest first; `todayKey` as the store writes it.
    ActivityShareCard(Subject subject, QList<ActivityDay> days, QString todayKey,
                      bool weekStartsOnMonday = false, base::Calendar calendar = base::Calendar());

    QString title() const;
    QString headline() const;
    QString caption() const;
    QStringList detailItems() const;
    QString detailLine() const;
    int headlineSize() const; // 96, or 78 for a headline of more than 8 characters
    QList<ActivityDay> heatmapDays() const;

    // Draws the card at its own size with the top-left corner at the painter's origin.
    void paint(QPainter& painter, const QPalette& palette) const;
    // 2000 × 1120 pixels (drawn at scale 2); null when it cannot be made.
    QImage image(const QPalette& palette) const;
    // Empty when rendering fails.
    QByteArray pngData(const QPalette& palette) const;
    // Writes "<name>.png" into the private share folder, replacing a file of that name; the
    // file's path, or nullopt when rendering or writing failed.
    std::optional<QString> writeTemporaryPNG(const QString& name, const QPalette& palette) const;
    // "$XDG_RUNTIME_DIR/quillmere", mode 0700: never the shared /tmp. Empty when it cannot be
    // made.
    static QString shareFolder();

private:
    Subject m_subject;
    QList<ActivityDay> m_days;
    QString m_todayKey;
    bool m_weekStartsOnMonday = false;
    base::Calendar m_calendar;
    qint64 m_activeDays = 0;
    qint64 m_streak = 0;
};

} // namespace quillmere::activity
