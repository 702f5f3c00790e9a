#include "ui/settings/NotificationsPane.h"

#include "core/ModelNames.h"
#include "core/ThresholdNotifier.h"
#include "model/SettingsKeys.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings::NotificationsPane {
namespace {

namespace Keys = SettingsKeys;

QList<int> storedLevels(const base::Preferences& preferences)
{
    return insights::ThresholdNotifier::parseLevels(Keys::notificationLevels.read(preferences));
}

// The Levels row's buttons: each shows whether its level is stored and adds or removes it.
QWidget* levelButtons(SettingsBinder& binder)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    base::Preferences& preferences = binder.preferences();
    for (const int level : kLevelChoices) {
        auto* button = new QPushButton(QString::number(level) + QLatin1Char('%'), row);
        button->setCheckable(true);
        button->setFont(settingsFont(11));
        // Small controls: five of them share the row with its title.
        const QFontMetrics metrics(button->font());
        button->setFixedSize(metrics.horizontalAdvance(button->text()) + 18, metrics.height() + 8);
        button->setCursor(Qt::PointingHandCursor);
        // Drawn pressed, in the accent, while on.
        const auto rgba = [](const QColor& color) {
            return QStringLiteral("rgba(%1,%2,%3,%4)")
                .arg(color.red())
                .arg(color.green())
                .arg(color.blue())
                .arg(color.alphaF());
        };
        const QPalette& palette = button->palette();
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 5px; "
                           "background: %2; color: %3; padding: 0; }"
                           "QPushButton:checked { border-color: %4; background: %4; "
                           "color: white; }")
                .arg(rgba(SettingsPalette::primary(palette, 0.18)),
                     rgba(SettingsPalette::primary(palette, 0.05)),
                     rgba(SettingsPalette::primary(palette, 0.85)), rgba(SettingsPalette::blue())));
        button->setAccessibleName(QStringLiteral("Warn me at %1%").arg(level));
        layout->addWidget(button);
        binder.watch(Keys::notificationLevels.name(), [&preferences, button, level] {
            const QSignalBlocker quiet(button);
            button->setChecked(storedLevels(preferences).contains(level));
        });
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

const bool kNotificationsPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::Notifications, {&makeNotificationsPane, true});

} // namespace quillmere::ui::settings::NotificationsPane
