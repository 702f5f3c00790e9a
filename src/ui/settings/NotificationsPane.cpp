/*
 * Builds the pane that chooses which notices are posted, as one card of switches and a row of
 * level buttons. The switches are bound to their preferences by the binder. The level buttons
 * share a single preference holding a list as text: a toggle parses the list, changes one level
 * and writes the whole text back, and a watcher on that key sets the buttons again. Nothing is
 * cached between toggles, so the stored text is the only state.
 */
#include "ui/settings/NotificationsPane.h"

#include "core/ModelNames.h"
#include "core/ThresholdNotifier.h"
#include "model/SettingsKeys.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"

#include <QColor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPushButton>
#include <QRectF>
#include <QVBoxLayout>

namespace quillmere::ui::settings::NotificationsPane {
namespace {

namespace Keys = SettingsKeys;

// Goes through the notifier's own parser, so a button is lit for just those levels the notifier
// reads from the same text.
QList<int> storedLevels(const base::Preferences& preferences)
{
    return insights::ThresholdNotifier::parseLevels(Keys::notificationLevels.read(preferences));
}

// One level of the Levels row: outlined while off, drawn pressed in the accent while on, in the
// colours of the palette as it is drawn.
class LevelButton : public QPushButton {
public:
    LevelButton(int level, QWidget* parent)
        : QPushButton(QString::number(level) + QLatin1Char('%'), parent)
    {
        setCheckable(true);
        setFont(settingsFont(11));
        // Small controls: five of them share the row with its title.
        const QFontMetrics metrics(font());
        // Measured from the label in the font set above, so setFont has to come first. The button
        // gets 9 pixels on either side of the text and 4 above and below it.
        setFixedSize(metrics.horizontalAdvance(text()) + 18, metrics.height() + 8);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Draws the whole button without calling the base class, so the colours chosen here are the
    // only sign of the checked state.
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        const QColor border =
            isChecked() ? SettingsPalette::blue() : SettingsPalette::primary(colours, 0.18);
        const QColor fill =
            isChecked() ? SettingsPalette::blue() : SettingsPalette::primary(colours, 0.05);
        // A one-point border inside the edge, on 5-point corners.
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        // A pen one unit wide is centred on its path. Moving the path in by 0.5 keeps the stroke
        // inside the widget, and a path radius of 4.5 plus that half unit gives an outer corner of
        // 5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
        painter.setPen(isChecked() ? QColor(Qt::white) : SettingsPalette::primary(colours, 0.85));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The Levels row's buttons: each shows whether its level is stored and adds or removes it.
QWidget* levelButtons(SettingsBinder& binder)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    base::Preferences& preferences = binder.preferences();
    for (const int level : kLevelChoices) {
        auto* button = new LevelButton(level, row);
        // Only %1 is a place marker and the last percent sign is plain text, so level 80 reads
        // "Warn me at 80%".
        button->setAccessibleName(QStringLiteral("Warn me at %1%").arg(level));
        layout->addWidget(button);
        // Each button watches the same key, because a write from any of them replaces the whole
        // list.
        binder.watch(Keys::notificationLevels.name(), [&preferences, button, level] {
            // setChecked emits toggled when the state changes. Unblocked, loading a stored 80
            // would run the handler below, and toggledLevels would append an 80 that is already in
            // the list.
            const QSignalBlocker quiet(button);
            button->setChecked(storedLevels(preferences).contains(level));
        });
        // The list is read again at each toggle instead of being captured, so changes made since
        // by the other buttons are kept.
        QObject::connect(button, &QAbstractButton::toggled, button, [&preferences, level](bool on) {
            Keys::notificationLevels.write(preferences, core::notificationLevelsText(toggledLevels(
                                                            storedLevels(preferences), level, on)));
        });
    }
    return row;
}

QWidget* makeNotificationsPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    return make(view);
}

} // namespace

// Works on a copy. Turning 80 on makes 50, 90 into 50, 90, 80: the level goes to the end,
// unsorted, and with no check for one already there. Turning it off removes every copy, so 50, 80,
// 80 becomes 50.
QList<int> toggledLevels(const QList<int>& current, int level, bool on)
{
    QList<int> levels = current;
    if (on) {
        levels.append(level);
    } else {
        levels.removeAll(level);
    }
    return levels;
}

QWidget* make(SettingsView& view)
{
    auto* content = new QWidget;
    auto* binder = new SettingsBinder(view.preferences(), content);
    QVBoxLayout* column = settingsPaneColumn(*content);
    // The card has no title. The second argument of SettingsRow is true for the last row of a card
    // and false for the others, so a row added at the end has to take the flag over.
    auto* card = new SettingsCard(std::nullopt, content);
    card->body()->addWidget(new SettingsRow(QStringLiteral("Notify when a provider resets"), false,
                                            binder->boolSwitch(Keys::notifyOnProviderReset)));
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Levels"), false, levelButtons(*binder)));
    card->body()->addWidget(new SettingsRow(QStringLiteral("Alert at every 10% used"), false,
                                            binder->boolSwitch(Keys::notifyEvery10Percent)));
    card->body()->addWidget(new SettingsRow(QStringLiteral("Tell me when I'm under-using my plan"),
                                            false, binder->boolSwitch(Keys::notifyUnderUse)));
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Tell me when my weekly allowance shrinks"), true,
                        binder->boolSwitch(Keys::notifyAllowanceChange)));
    column->addWidget(card);
    column->addStretch(1);
    return content;
}

// Registers the pane during static initialisation, before any settings view asks for it; the value
// itself is only a holder for the call.
const bool kNotificationsPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::Notifications, {&makeNotificationsPane, true});

} // namespace quillmere::ui::settings::NotificationsPane
