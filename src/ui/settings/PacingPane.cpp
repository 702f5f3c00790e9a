/*
 * Builds the pane that turns a weekly limit into a pace: a target ceiling, the active days, the
 * working hours and a few switches. Each control writes its preference when the user changes it
 * and is set from that preference by a watcher, so the preferences hold the only lasting state.
 * The stored forms differ from what is shown: the ceiling is a percentage behind a slider that
 * counts in steps, the days are bits of one mask, and the times are minutes since midnight. Small
 * functions outside the anonymous namespace do the arithmetic on the mask and the ceiling text.
 */
#include "ui/settings/PacingPane.h"

#include "model/SettingsKeys.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSlider>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere::ui::settings::PacingPane {
namespace {

namespace Keys = SettingsKeys;

// Percentage points per slider position: the slider counts steps, so position 17 stands for 85%.
constexpr int kCeilingStep = 5;

// A round day button: the letter on a blue disc while the day is active.
class WeekdayButton : public QAbstractButton {
public:
    WeekdayButton(const QString& letter, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(letter);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // One side serves as width and height, which keeps the disc round. It is 26 at least and
        // grows with the font: a text height of 22 gives 30.
        const int side = std::max(26, QFontMetrics(settingsFont(11)).height() + 8);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc has no outline. The pen is set again before the letter, which would not be
        // drawn without one.
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? SettingsPalette::blue()
                                     : SettingsPalette::primary(palette(), 0.06));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // The weight depends on the checked state, so the font is set on the painter at each
        // drawing and not once on the widget.
        painter.setFont(settingsFont(11, isChecked() ? QFont::DemiBold : QFont::Normal));
        painter.setPen(isChecked() ? QColor(Qt::white) : SettingsPalette::primary(palette(), 0.7));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Edits a time of day stored as minutes since midnight: 570 is shown as 9:30, from 570 / 60 = 9
// and 570 % 60 = 30. Only 0 to 1439 gives a valid QTime.
QTimeEdit* minutesPicker(SettingsBinder& binder, const IntSetting& setting)
{
    auto* picker = new QTimeEdit;
    // Hours and minutes in the user's way of writing them; seconds are never stored.
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // Removes the seconds together with the separator before them, so "HH:mm:ss" becomes "HH:mm"
    // and "h:mm:ss AP" becomes "h:mm AP". A format without seconds passes through unchanged.
    format.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    picker->setDisplayFormat(format);
    picker->setFont(settingsFont(12));
    base::Preferences& preferences = binder.preferences();
    binder.watch(setting.name(), [picker, &preferences, setting] {
        const qint64 minutes = setting.read(preferences);
        const QTime time(static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
        // A picker that already shows the stored time is left alone, so the user's own edit does
        // not reset it when it comes back through the watcher. The blocker keeps a loaded time
        // from being written again.
        if (picker->time() != time) {
            const QSignalBlocker quiet(picker);
            picker->setTime(time);
        }
    });
    QObject::connect(picker, &QTimeEdit::userTimeChanged, picker,
                     [&preferences, setting](QTime time) {
                         // The reverse of the reading above: 17:45 is stored as 17 * 60 + 45 =
                         // 1065.
                         setting.write(preferences, time.hour() * 60 + time.minute());
                     });
    return picker;
}

QWidget* targetBlock(SettingsBinder& binder)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SettingsLabel(QStringLiteral("Target ceiling"), 13));
    texts->addWidget(new SettingsLabel(QStringLiteral("Pace toward this, not a hard 100%."), 11,
                                       QFont::Normal, 0.6));
    top->addLayout(texts, 1);
    // Its digits in cells, so the figure holds still as the slider moves.
    QLabel* value = kit::tabularTextLabel(QString(), settingsFont(13, QFont::Medium), nullptr);
    value->setObjectName(QStringLiteral("ceilingValue"));
    top->addWidget(value, 0, Qt::AlignTop);
    column->addLayout(top);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("ceilingSlider"));
    // Positions 10 to 20, that is 50% to 100%. Counting in steps means the slider can only land on
    // multiples of kCeilingStep.
    slider->setRange(50 / kCeilingStep, 100 / kCeilingStep);
    slider->setPageStep(1);
    // Blue whatever the desktop's accent: the styles fill the groove with the highlight.
    QPalette tint = slider->palette();
    tint.setColor(QPalette::Highlight, SettingsPalette::blue());
    slider->setPalette(tint);
    column->addWidget(slider);
    base::Preferences& preferences = binder.preferences();
    binder.watch(Keys::paceTargetCeiling.name(), [&preferences, value, slider] {
        const double ceiling = Keys::paceTargetCeiling.read(preferences);
        value->setText(ceilingText(ceiling));
        // The slider may be unable to show the stored value exactly. For 83 the text says 83%
        // while the slider goes to lround(16.6) = 17, which is 85; without the blocker,
        // valueChanged would store that 85 over the 83 just by opening the pane.
        const QSignalBlocker quiet(slider);
        slider->setValue(static_cast<int>(std::lround(ceiling / kCeilingStep)));
    });
    // Writes at every step of a drag, since sliders track by default. The figure beside it is not
    // set here but by the watcher on the same key.
    QObject::connect(slider, &QSlider::valueChanged, slider, [&preferences](int step) {
        Keys::paceTargetCeiling.write(preferences, static_cast<double>(step * kCeilingStep));
    });
    markSettingsAnchor(*block, QStringLiteral("Target ceiling"), -4);
    return block;
}

QWidget* weekdayButtons(SettingsBinder& binder)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Sunday comes first, so index 0 belongs to weekday 1. Letters repeat, so a day is told apart
    // by its number and never by its text.
    const QStringList letters{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("T"),
                              QStringLiteral("W"), QStringLiteral("T"), QStringLiteral("F"),
                              QStringLiteral("S")};
    base::Preferences& preferences = binder.preferences();
    for (int weekday = 1; weekday <= 7; ++weekday) {
        auto* button = new WeekdayButton(letters.at(weekday - 1), row);
        layout->addWidget(button);
        binder.watch(Keys::paceWeekdayMask.name(), [&preferences, button, weekday] {
            // Needs no signal blocker: the handler below listens to clicked, which setChecked does
            // not emit.
            button->setChecked(isWeekdaySelected(Keys::paceWeekdayMask.read(preferences), weekday));
        });
        // Flips this day's bit in the mask as stored at the time of the click, so the other days
        // keep their state.
        QObject::connect(button, &QAbstractButton::clicked, button, [&preferences, weekday] {
            Keys::paceWeekdayMask.write(
                preferences, toggledWeekday(Keys::paceWeekdayMask.read(preferences), weekday));
        });
    }
    return row;
}

QWidget* makePacingPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    return make(view);
}

} // namespace

// Weekday n is bit n and bit 0 is not used. Monday to Friday is 4 + 8 + 16 + 32 + 64 = 124; Sunday
// asks for bit 1, value 2, which 124 lacks. The range test comes first, so the shift never sees a
// negative or oversized count.
bool isWeekdaySelected(qint64 mask, int weekday)
{
    return weekday >= 1 && weekday <= 7 && (mask & (qint64(1) << weekday)) != 0;
}

// Exclusive or turns the bit on or off as needed: 124 with Saturday, value 128, gives 252, and a
// second call gives 124 again. A weekday outside 1 to 7 returns the mask unchanged.
qint64 toggledWeekday(qint64 mask, int weekday)
{
    if (weekday < 1 || weekday > 7) {
        return mask;
    }
    return mask ^ (qint64(1) << weekday);
}

// Cuts the fraction off and does not round, so 99.9 reads 99% and the text reaches 100% only when
// the ceiling does.
QString ceilingText(double ceiling)
{
    return QString::number(static_cast<qint64>(std::trunc(ceiling))) + QLatin1Char('%');
}

QWidget* make(SettingsView& view)
{
    // Content has no parent yet and passes to the caller. The binder made for it is shared by
    // every control below, so they all read and write the preferences of the same view.
    auto* content = new QWidget;
    auto* binder = new SettingsBinder(view.preferences(), content);
    QVBoxLayout* column = settingsPaneColumn(*content);
    auto* intro = new SettingsLabel(
        QStringLiteral("Turn your weekly limit into a pace: how much to use per day (and roughly "
                       "per 5-hour session) to land near your target by reset, instead of "
                       "coasting far under it or hitting a wall."),
        12, QFont::Normal, 0.6, content);
    intro->setContentsMargins(4, 0, 4, 0);
    column->addWidget(intro);

    auto* target = new SettingsCard(QStringLiteral("Weekly Target"), content);
    target->body()->addWidget(targetBlock(*binder));
    target->body()->addWidget(new SettingsDivider);
    target->body()->addWidget(new SettingsRow(QStringLiteral("Show pace card in popover"), true,
                                              binder->boolSwitch(Keys::showWeeklyPace)));
    column->addWidget(target);

    auto* hours = new SettingsCard(QStringLiteral("Work Hours"), content);
    hours->body()->addWidget(new SettingsRow(QStringLiteral("Pace only during work hours"), false,
                                             binder->boolSwitch(Keys::paceWorkHoursEnabled)));
    // The days and both times stay editable whatever the switch above says; nothing here ties
    // their enabled state to it.
    hours->body()->addWidget(
        new SettingsRow(QStringLiteral("Active days"), false, weekdayButtons(*binder)));
    hours->body()->addWidget(new SettingsRow(QStringLiteral("From"), false,
                                             minutesPicker(*binder, Keys::paceStartMinutes)));
    hours->body()->addWidget(
        new SettingsRow(QStringLiteral("To"), true, minutesPicker(*binder, Keys::paceEndMinutes)));
    column->addWidget(hours);

    auto* notices = new SettingsCard(QStringLiteral("Notifications"), content);
    notices->body()->addWidget(new SettingsRow(QStringLiteral("Quiet hours"), true,
                                               binder->boolSwitch(Keys::paceQuietHours)));
    column->addWidget(notices);
    column->addStretch(1);
    return content;
}

// Runs during static initialisation and hands the registry makePacingPane, which only adapts make
// to the signature expected there.
const bool kPacingPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::Pacing, {&makePacingPane, true});

} // namespace quillmere::ui::settings::PacingPane
