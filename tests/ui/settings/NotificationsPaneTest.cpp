/*
 * Drives the notifications settings pane through its own widgets and compares what they show with
 * what the preferences hold. Every lookup goes through pane(), which selects the pane and then
 * searches its content by row anchor, so a test that needs a stored value writes it before its
 * first lookup. Clicks then go from widget to preferences, and storedLevels() reads the saved text
 * back.
 */
#include "ui/settings/NotificationsPane.h"

#include "SettingsViewFixture.h"
#include "support/TestPaths.h"
#include "ui/settings/SettingsControls.h"

#include <QAbstractButton>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

class NotificationsPaneTest : public testing::SettingsViewFixture {
protected:
    QWidget& pane()
    {
        view().setSelectedPane(SettingsPane::of(SettingsPane::Kind::Notifications));
        return *view().paneContent();
    }

    QWidget* notificationRow(const QString& anchor)
    {
        // ADD_FAILURE() records the miss without leaving the function, which lets a helper that
        // returns a value report it; the ASSERT macros work only in functions returning void.
        QWidget* found = anchoredIn(pane(), anchor);
        if (!found) {
            ADD_FAILURE() << "no row " << anchor.toStdString();
        }
        return found;
    }

    QList<QPushButton*> levelButtons()
    {
        return notificationRow(QStringLiteral("Levels"))->findChildren<QPushButton*>();
    }

    // "-70%-90%-": the buttons that show on, by their labels.
    QString levelsShownOn()
    {
        QString shown;
        // An off button adds one dash and so keeps its place: of the five buttons, "---90%-" means
        // that the fourth alone is on. The result depends on findChildren() giving the buttons in
        // their order on the row.
        for (QPushButton* button : levelButtons()) {
            shown += button->isChecked() ? button->text() : QStringLiteral("-");
        }
        return shown;
    }

    bool switchOn(const char* title)
    {
        return notificationRow(QString::fromUtf8(title))->findChild<SettingsSwitch*>()->isChecked();
    }

    QPushButton* levelButton(int level)
    {
        for (QPushButton* button : levelButtons()) {
            if (button->text() == QString::number(level) + QLatin1Char('%')) {
                return button;
            }
        }
        ADD_FAILURE() << "no button for " << level;
        return nullptr;
    }

    std::optional<QString> storedLevels() const
    {
        return m_preferences.string(QStringLiteral("QM.notificationLevels"));
    }
};

TEST_F(NotificationsPaneTest, ShowsTheDefaultsWithNothingStored)
{
    EXPECT_EQ(levelsShownOn(), QStringLiteral("-70%-90%-"));
    EXPECT_TRUE(switchOn("Notify when a provider resets"));
    EXPECT_FALSE(switchOn("Alert at every 10% used"));
    EXPECT_FALSE(switchOn("Tell me when I'm under-using my plan"));
    EXPECT_TRUE(switchOn("Tell me when my weekly allowance shrinks"));
    // Showing the defaults must not write them: the key stays absent, which differs from a stored
    // empty list.
    EXPECT_EQ(storedLevels(), std::nullopt);
    EXPECT_EQ(levelButton(70)->accessibleName(), QStringLiteral("Warn me at 70%"));
}

TEST_F(NotificationsPaneTest, LevelButtonsStoreTheSortedList)
{
    // Nothing is stored yet, so the first click starts from the defaults shown, 70 and 90, and
    // writes the whole list with 50 sorted in front.
    levelButton(50)->click();
    EXPECT_EQ(storedLevels(), QStringLiteral("50,70,90"));
    levelButton(90)->click();
    EXPECT_EQ(storedLevels(), QStringLiteral("50,70"));
    EXPECT_EQ(levelsShownOn(), QStringLiteral("50%70%---"));
    levelButton(50)->click();
    levelButton(70)->click();
    // Every level off is stored as such: no warnings but the tenth steps.
    EXPECT_EQ(storedLevels(), QString());
    // With the key absent, 70 and 90 would show on again; the stored empty text is what keeps all
    // five off.
    EXPECT_EQ(levelsShownOn(), QStringLiteral("-----"));
}

TEST_F(NotificationsPaneTest, LevelsWithoutAButtonAreKeptAndBadOnesCleaned)
{
    m_preferences.setString(QStringLiteral("QM.notificationLevels"), QStringLiteral("60,90,abc,"
                                                                                    "250"));
    EXPECT_EQ(levelsShownOn(), QStringLiteral("---90%-"));
    // Nothing is rewritten until a button is pressed.
    EXPECT_EQ(storedLevels(), QStringLiteral("60,90,abc,250"));
    // The click rewrites the list from its readable levels: 60 stays though no button shows it,
    // "abc" and 250 are dropped, and 95 is added.
    levelButton(95)->click();
    EXPECT_EQ(storedLevels(), QStringLiteral("60,90,95"));
}

TEST_F(NotificationsPaneTest, SwitchesStoreTheirKeys)
{
    notificationRow(QStringLiteral("Alert at every 10% used"))
        ->findChild<SettingsSwitch*>()
        ->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.notifyEvery10Percent")), true);
    notificationRow(QStringLiteral("Notify when a provider resets"))
        ->findChild<SettingsSwitch*>()
        ->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.notifyOnProviderReset")), false);
}

TEST_F(NotificationsPaneTest, RendersForALook)
{
    view().show();
    pane();
    // Lets the shown window handle its pending layout and paint events before it is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(view().grab().save(
        quillmere::testing::renderFile(QStringLiteral("settings-notifications.png"))));
}

} // namespace
} // namespace quillmere::ui::settings
