#pragma once

#include "activity/ActivityShareCard.h"
#include "base/Calendar.h"
#include "base/Instant.h"
#include "history/ActivityDay.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::activity {

class SegmentedPicker;

// The sheet that turns the user's activity into a picture: pick what the card covers, see it,
// copy it, save it as a PNG or reveal the PNG for sharing. Nothing is uploaded. A window-modal
// dialog over its host; main thread. `desktop`, `clock` and `preferences` outlive it.
class ActivityShareSheet : public QDialog {
    Q_OBJECT

public:
    enum class Subject { Month, Year, Streak };

    ActivityShareSheet(QList<ActivityDay> days, system::DesktopServices& desktop,
                       base::Clock& clock, base::Preferences& preferences, QWidget* parent,
                       base::Calendar calendar = base::Calendar());

    Subject subject() const { return m_subject; }
    void setSubject(Subject subject);
    bool isCopied() const { return m_copied; }
    std::optional<QString> shareItem() const { return m_shareItem; }

    static QString subjectLabel(Subject subject);
    // The card's subject and file name at `now`, on the ranking calendar (UTC).
    static ActivityShareCard::Subject cardSubject(Subject subject, base::Instant now);
    static QString fileBaseName(Subject subject, base::Instant now);
    // The days the card of `subject` shows: for the month those of now's ranking month, as the
    // period statistics take them; otherwise all of `days`.
    static QList<ActivityDay> cardDays(Subject subject, const QList<ActivityDay>& days,
                                       base::Instant now, const base::Calendar& calendar);
    ActivityShareCard card() const;

    void copyImage();
    // Opens a non-modal save panel; the PNG is written where the user chooses.
    void saveImage();
    // Writes the card's PNG to the share folder and offers it; none when that failed.
    void refreshShareItem();
    // Writes `bytes` to `path` atomically; false when it cannot.
    static bool writeImage(const QString& path, const QByteArray& bytes);

    QPushButton* copyButton() const { return m_copyButton; }
    QPushButton* shareButton() const { return m_shareButton; }

Q_SIGNALS:
    void copiedChanged();

private:
    void setCopied(bool copied);
    void refreshPreview();

    const QList<ActivityDay> m_days;
    system::DesktopServices& m_desktop;
    base::Clock& m_clock;
    base::Preferences& m_preferences;
    const base::Calendar m_calendar;
    Subject m_subject = Subject::Month;
    bool m_copied = false;
    std::optional<QString> m_shareItem;
    SegmentedPicker* m_picker = nullptr;
    QLabel* m_preview = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_shareButton = nullptr;
};

} // namespace quillmere::activity
