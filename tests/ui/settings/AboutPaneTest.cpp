/*
 * Tests the About pane at two levels. The static helpers for mail, captions, links and preferences
 * are called directly, without a window. The pane itself is opened inside the settings view of the
 * shared fixture, where tests click rows found by their anchor and read the result from child
 * widgets or from the recorded clipboard texts and opened addresses. Tests that need a certain
 * updater build it in their fixture's constructor and put it in `m_shownUpdater` before the pane
 * is first asked for.
 */
#include "ui/settings/system/AboutPane.h"

#include "SettingsViewFixture.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "services/AppUpdater.h"
#include "services/AppVersion.h"
#include "services/CrashReportPolicy.h"
#include "support/HeldPort.h"
#include "support/Patience.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/MemorySecretStore.h"
#include "system/NetworkProxyManager.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "widgets/contract/WidgetHealth.h"

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace quillmere::ui::settings {
namespace {

// ---- Mail
// ----------------------------------------------------------------------------------------

TEST(AboutMailTest, SubjectAndBodySurviveEncoding)
{
    // The text holds the characters that break an unencoded query: & and = separate items, #
    // starts a fragment, % starts an escape, and line breaks and non-ASCII letters need encoding
    // too.
    const QString body = AboutPane::bugMailBody(
        QStringLiteral("App: Quillmere 1.0\nProviders: a & b = c?\n#tag 100% ünïcode"));
    const QUrl url = AboutPane::supportMailUrl(AboutPane::bugMailSubject(), body);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QString::fromLatin1(AboutPane::kSupportAddress));
    const QUrlQuery query(url);
    // Two items exactly: an & from the body that was left unencoded would split it and add a
    // third.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).first().first, QStringLiteral("subject"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("[Bug] Quillmere ") + services::appShortVersion());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    // The diagnostics must close the body unchanged, directly after their heading.
    EXPECT_TRUE(body.endsWith(QStringLiteral("Diagnostics (please keep):\nApp: Quillmere 1.0\n"
                                             "Providers: a & b = c?\n#tag 100% ünïcode")));
    EXPECT_TRUE(AboutPane::featureMailSubject().startsWith(QStringLiteral("[Feature] Quillmere ")));
}

// ---- Widget card
// ---------------------------------------------------------------------------------

struct WidgetIssueCase {
    const char* name;
    widgets::WidgetHealth::Case healthCase;
    bool permissionIssue;
    bool shows;
};

class AboutWidgetIssueTest : public ::testing::TestWithParam<WidgetIssueCase> {};

// Either input is enough: a container problem shows the card even when the health is fine, and a
// fault shows it without a container problem. Having placed no widgets is a normal state and shows
// nothing.
TEST_P(AboutWidgetIssueTest, ShowsOnlyForAFaultOrAContainerProblem)
{
    widgets::WidgetHealth health;
    health.healthCase = GetParam().healthCase;
    EXPECT_EQ(AboutPane::showsWidgetIssue(health, GetParam().permissionIssue), GetParam().shows);
}

using HealthCase = widgets::WidgetHealth::Case;
INSTANTIATE_TEST_SUITE_P(
    Cases, AboutWidgetIssueTest,
    ::testing::Values(WidgetIssueCase{"Healthy", HealthCase::Healthy, false, false},
                      WidgetIssueCase{"NonePlaced", HealthCase::NoWidgetsPlaced, false, false},
                      WidgetIssueCase{"PermissionAlone", HealthCase::Healthy, true, true},
                      WidgetIssueCase{"NeverRan", HealthCase::ExtensionNeverRan, false, true},
                      WidgetIssueCase{"Stale", HealthCase::ExtensionStale, false, true},
                      WidgetIssueCase{"NotRefreshing", HealthCase::ExtensionNotRefreshing, false,
                                      true}),
    [](const ::testing::TestParamInfo<WidgetIssueCase>& row) {
        return std::string(row.param.name);
    });

// ---- Update settings and crash reports
// -----------------------------------------------------------

class AboutPreferencesTest : public ::testing::Test {
protected:
    // A key that was not stored reads as true, since these settings are on by default. A false
    // result therefore proves that false was really written.
    bool stored(const char* key) const
    {
        return preferences.boolValue(QString::fromLatin1(key)).value_or(true);
    }

    // `home` has to stay ahead of `preferences`, whose initializer asks it for the file path;
    // members are built in the order they are declared.
    quillmere::testing::TempHome home;
    base::Preferences preferences{home.file(QStringLiteral("prefs.json"))};
    services::AppUpdater updater;
};

TEST_F(AboutPreferencesTest, TurningChecksOffTurnsInstallsOffAndNotBackOn)
{
    // The two switches are tied in one direction. Turning checks off also stores false for
    // installs, as there is nothing to install without a check; turning checks on again leaves
    // installs off until they are switched on by their own call.
    AboutPane::setAutomaticUpdateChecks(preferences, updater, false);
    EXPECT_FALSE(stored("automaticUpdateChecks"));
    EXPECT_FALSE(stored("automaticUpdateInstalls"));
    AboutPane::setAutomaticUpdateChecks(preferences, updater, true);
    EXPECT_TRUE(stored("automaticUpdateChecks"));
    EXPECT_FALSE(stored("automaticUpdateInstalls"));
    AboutPane::setAutomaticUpdateInstalls(preferences, updater, true);
    EXPECT_TRUE(stored("automaticUpdateInstalls"));
}

TEST_F(AboutPreferencesTest, CrashReportsAreOnUntilTurnedOffAndOnlyNewCrashesCount)
{
    using services::CrashReportPolicy;
    EXPECT_TRUE(CrashReportPolicy::isSendingEnabled(preferences));
    // Every field gets a value that differs from the default, so the comparisons below would
    // notice any field lost in saving or reset by the switch.
    CrashReportPolicy policy;
    policy.since = base::Instant::fromSecondsSince1970(1'000);
    policy.sent = {QStringLiteral("a"), QStringLiteral("b")};
    policy.sentAt = {base::Instant::fromSecondsSince1970(2'000)};
    policy.save(preferences);

    CrashReportPolicy::setSendingEnabled(preferences, false,
                                         base::Instant::fromSecondsSince1970(5'000));
    // Turning sending off leaves the stored state as it was; the time passed in, 5000, does not
    // appear in it.
    EXPECT_EQ(CrashReportPolicy::load(preferences), policy);
    CrashReportPolicy::setSendingEnabled(preferences, true,
                                         base::Instant::fromSecondsSince1970(9'000));
    EXPECT_TRUE(CrashReportPolicy::isSendingEnabled(preferences));
    // Turning sending on moves the start to that moment, from 1000 to 9000, so crashes from the
    // time it was off fall before it. What was already sent stays on record.
    CrashReportPolicy moved = policy;
    moved.since = base::Instant::fromSecondsSince1970(9'000);
    EXPECT_EQ(CrashReportPolicy::load(preferences), moved);
}

TEST_F(AboutPreferencesTest, AStoredStateOfTheWrongShapeCountsAsNone)
{
    using services::CrashReportPolicy;
    // In order: no data, an array in place of an object, a missing `sentAt`, a start that is a
    // string, and a number in the list of sent names. One bad field discards the whole state; the
    // good ones are not kept.
    for (const char* stored :
         {"", "[]", "{\"since\":1,\"sent\":[]}", "{\"since\":\"x\",\"sent\":[],\"sentAt\":[]}",
          "{\"since\":1,\"sent\":[1],\"sentAt\":[]}"}) {
        preferences.setData(CrashReportPolicy::kStateKey, QByteArray(stored));
        EXPECT_EQ(CrashReportPolicy::load(preferences), std::nullopt) << stored;
    }
    // The last malformed state is still stored at this point. Turning sending on has to replace it
    // with a fresh one that starts at the given time and has nothing sent.
    CrashReportPolicy::setSendingEnabled(preferences, true, base::Instant::fromSecondsSince1970(7));
    const std::optional<CrashReportPolicy> fresh = CrashReportPolicy::load(preferences);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->sent.isEmpty());
    EXPECT_EQ(fresh->since, base::Instant::fromSecondsSince1970(7));
}

TEST(AboutUpdateCaptionTest, NeverAgoFailedOfflineOrChecking)
{
    using Result = AboutPane::UpdateCheckResult;
    // The caption takes the current time as an argument, so a fixed value makes the ages exact:
    // 300 seconds earlier is "5m ago".
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);
    EXPECT_EQ(AboutPane::updateCaption(false, Result::Answered, std::nullopt, now),
              QStringLiteral("Last checked Never"));
    EXPECT_EQ(AboutPane::updateCaption(false, Result::Answered, now - 300.0, now),
              QStringLiteral("Last checked 5m ago"));
    EXPECT_EQ(AboutPane::updateCaption(false, Result::Failed, now - 300.0, now),
              QStringLiteral("Last check failed 5m ago"));
    // Being offline replaces the time of the last check, although one is given.
    EXPECT_EQ(AboutPane::updateCaption(false, Result::Offline, now - 300.0, now),
              QStringLiteral("No internet connection. Check your network"));
    // A running check comes before any earlier result, here the offline one.
    EXPECT_EQ(AboutPane::updateCaption(true, Result::Offline, now - 300.0, now),
              QStringLiteral("Checking for updates…"));
}

// ---- The pane
// ------------------------------------------------------------------------------------

class AboutPaneTest : public testing::SettingsViewFixture {
protected:
    // Selects the pane first, so a test may call this without any setup. The reference is to the
    // content the view shows for About, and tests keep it for their later lookups.
    QWidget& pane()
    {
        view().setSelectedPane(SettingsPane::of(SettingsPane::Kind::About));
        return *view().paneContent();
    }

    // Finds a row by its anchor. A fatal assertion needs a function returning void, so a missing
    // row, or an anchor that is not on a button, is recorded as a failure and returned as null.
    QAbstractButton* aboutRow(QWidget& root, const QString& anchor)
    {
        auto* row = dynamic_cast<QAbstractButton*>(anchoredIn(root, anchor));
        if (row == nullptr) {
            ADD_FAILURE() << "no row " << anchor.toStdString();
        }
        return row;
    }
};

TEST_F(AboutPaneTest, CopyDiagnosticsPutsTheReportOnTheClipboardAndSaysSo)
{
    QWidget& content = pane();
    QAbstractButton* copy = aboutRow(content, QStringLiteral("Copy diagnostics"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    // The gather reads files and the keyring off the main thread: wait for its answer, not for
    // a number of event-loop rounds, which a loaded machine can outrun.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_desktop.copiedTexts.isEmpty(); },
                                quillmere::testing::kPatienceMs));
    // The clipboard is filled before the row has necessarily changed its label. Settling lets that
    // update run, and would also bring out a second copy, which the count below rejects.
    settle();
    ASSERT_EQ(m_desktop.copiedTexts.size(), 1);
    EXPECT_TRUE(m_desktop.copiedTexts.first().startsWith(QStringLiteral("App: Quillmere ")));
    EXPECT_TRUE(m_desktop.copiedTexts.first().contains(QStringLiteral("\nCursor sign-in: ")));
    // The visible text turns into "Copied." while the accessible name keeps naming the action.
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy diagnostics"));
    EXPECT_TRUE(copy->findChild<SettingsLabel*>()->text().startsWith(QStringLiteral("Copied.")));
}

TEST_F(AboutPaneTest, LinksGoToTheBrowserAndOpenNetworkSwitchesPanes)
{
    QWidget& content = pane();
    aboutRow(content, QStringLiteral("quillmere.app"))->click();
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    EXPECT_EQ(m_desktop.openedUrls.first(), QUrl(QString::fromLatin1(AboutPane::kWebSite)));
    aboutRow(content, QStringLiteral("Leave a review"))->click();
    ASSERT_EQ(m_desktop.openedUrls.size(), 2);
    EXPECT_EQ(m_desktop.openedUrls.last(), QUrl(QStringLiteral("https://quillmere.app/review")));
    // Without a failing feed the failure card stays hidden; its network button still works.
    for (QPushButton* button : content.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Open Network")) {
            // isVisibleTo() judges the button against the pane, whether or not the window is on
            // screen. click() needs the button to be enabled, not visible, so the hidden one can
            // still be pressed.
            EXPECT_FALSE(button->isVisibleTo(&content));
            button->click();
        }
    }
    EXPECT_EQ(view().shownPane(), SettingsPane::of(SettingsPane::Kind::Network));
}

// "Leave a review" closes the help rows: an orange star, and a chevron that leads on.
TEST_F(AboutPaneTest, HelpRowsEndWithLeaveAReview)
{
    QWidget& content = pane();
    QAbstractButton* review = aboutRow(content, QStringLiteral("Leave a review"));
    ASSERT_NE(review, nullptr);
    // The first symbol is taken as the leading icon and the last as the trailing one, so this
    // relies on the order in which the row creates its children.
    const QList<system::SymbolView*> symbols = review->findChildren<system::SymbolView*>();
    ASSERT_EQ(symbols.size(), 2);
    EXPECT_EQ(symbols.first()->name(), QStringLiteral("star.fill"));
    EXPECT_EQ(symbols.first()->color(), std::optional<QColor>(SettingsPalette::orange()));
    EXPECT_EQ(symbols.last()->name(), QStringLiteral("chevron.right"));
    QList<QAbstractButton*> rows;
    // These titles are listed in the order the rows must have in the card.
    for (const QString& title :
         {QStringLiteral("Report a bug"), QStringLiteral("Request a feature"),
          QStringLiteral("Copy diagnostics"), QStringLiteral("Copy a report for your agent"),
          QStringLiteral("Leave a review")}) {
        rows.append(aboutRow(content, title));
    }
    // All five rows have to be in this one layout. indexOf() gives -1 for a widget that is not in
    // it, and no index is below -1, so a later row that moved to another card fails as well.
    const QLayout* card = rows[0]->parentWidget()->layout();
    ASSERT_NE(card, nullptr);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        EXPECT_LT(card->indexOf(rows[i - 1]), card->indexOf(rows[i])) << i;
    }
}

// An address that forms no web URL opens nothing.
TEST_F(AboutPaneTest, AnAddressThatIsNoURLOpensNothing)
{
    // The first text has no scheme, and the second has a scheme but no host.
    AboutPane::openLink(m_desktop, "quillmere review page");
    AboutPane::openLink(m_desktop, "https://");
    EXPECT_TRUE(m_desktop.openedUrls.isEmpty());
}

// The link rows point out of the window; the mail rows lead on.
TEST_F(AboutPaneTest, LinkRowsEndInAnOutwardArrowAndMailRowsInAChevron)
{
    QWidget& content = pane();
    // Gives the name of the row's last symbol, or an empty string when it has none, which then
    // fails the comparison with a readable value.
    const auto trailing = [this, &content](const QString& anchor) {
        QStringList names;
        for (const system::SymbolView* symbol :
             aboutRow(content, anchor)->findChildren<system::SymbolView*>()) {
            names.append(symbol->name());
        }
        return names.isEmpty() ? QString() : names.last();
    };
    EXPECT_EQ(trailing(QStringLiteral("quillmere.app")), QStringLiteral("arrow.up.right"));
    EXPECT_EQ(trailing(QString::fromLatin1(AboutPane::kMakerCredit)),
              QStringLiteral("arrow.up.right"));
    EXPECT_EQ(trailing(QStringLiteral("Report a bug")), QStringLiteral("chevron.right"));
}

// The leading icon is drawn at the title's 13 points, the trailing symbol at 11.
TEST_F(AboutPaneTest, LeadingIconsMatchTheTitleAndTrailingSymbolsAreSmaller)
{
    QWidget& content = pane();
    for (const QString& anchor :
         {QStringLiteral("quillmere.app"), QString::fromLatin1(AboutPane::kMakerCredit),
          QStringLiteral("Report a bug"), QStringLiteral("Copy diagnostics")}) {
        for (const system::SymbolView* symbol :
             aboutRow(content, anchor)->findChildren<system::SymbolView*>()) {
            // The symbol's name decides which size is expected: the outward arrow and the chevron
            // are the trailing ones, and any other symbol counts as a leading icon.
            const bool trailing = symbol->name() == QStringLiteral("arrow.up.right") ||
                                  symbol->name() == QStringLiteral("chevron.right");
            const int side = trailing ? 11 : 13;
            EXPECT_EQ(symbol->size(), QSize(side, side))
                << anchor.toStdString() << " " << symbol->name().toStdString();
        }
    }
}

// The trailing arrows and chevrons are drawn faint: tertiary, not the secondary of captions.
TEST_F(AboutPaneTest, TrailingSymbolsAreTertiary)
{
    QWidget& content = pane();
    for (const QString& anchor :
         {QStringLiteral("quillmere.app"), QString::fromLatin1(AboutPane::kMakerCredit),
          QStringLiteral("Report a bug")}) {
        const QList<system::SymbolView*> symbols =
            aboutRow(content, anchor)->findChildren<system::SymbolView*>();
        ASSERT_FALSE(symbols.isEmpty()) << anchor.toStdString();
        EXPECT_EQ(symbols.last()->tint(), system::SymbolTint::Tertiary) << anchor.toStdString();
    }
}

// Where this copy's updates come from decides what "Software Update" offers and says.
struct UpdateSourceCase {
    const char* name;
    services::AppUpdater::UpdateSource source;
    const char* caption;
    bool offersInstalls;
    const char* statusSymbol; // the one the status row shows
};

// Only a copy that installs its own updates shows a last check and offers automatic installs. The
// other two say who supplies the updates and show an information symbol instead of the seal.
const UpdateSourceCase kUpdateSourceCases[] = {
    {"InstallsItsOwn", services::AppUpdater::UpdateSource::itself, "Last checked Never", true,
     "checkmark.seal.fill"},
    {"PackageManager", services::AppUpdater::UpdateSource::packageManager,
     "Updates come from your package manager.", false, "info.circle"},
    {"BuildFolder", services::AppUpdater::UpdateSource::itsBuild,
     "Updates come from where this copy was built.", false, "info.circle"},
};

class AboutUpdateSourceTest : public AboutPaneTest,
                              public ::quillmere::testing::TableRow<UpdateSourceCase> {
protected:
    // The test parameter is already set when the fixture is constructed, so the constructor can
    // lay out the files for the row being run. The updater then has to find its source from the
    // program's path.
    AboutUpdateSourceTest()
    {
        // A program in an install layout, one in /usr, or one in a folder of its own.
        const QString root = QFileInfo(m_installRoot.path()).canonicalFilePath();
        // The build folder is the default; the branches below replace it for the other two
        // sources.
        QString program = root + QStringLiteral("/build/quillmere");
        if (GetParam().source == services::AppUpdater::UpdateSource::itself) {
            // The install layout is a numbered folder under `versions` with a `current` link
            // pointing at it, and the program lies inside the numbered folder.
            QDir(root).mkpath(QStringLiteral("versions/120"));
            QFile::link(root + QStringLiteral("/versions/120"), root + QStringLiteral("/current"));
            program = root + QStringLiteral("/versions/120/quillmere");
        } else if (GetParam().source == services::AppUpdater::UpdateSource::packageManager) {
            program = QStringLiteral("/usr/bin/quillmere");
        }
        // Nothing is written outside the test's own folder: /usr is only named.
        if (program.startsWith(root)) {
            // The folder must exist before the file can be created in it. Opening for writing is
            // enough to create the program, which stays empty because it is never run.
            QDir().mkpath(QFileInfo(program).path());
            QFile(program).open(QIODevice::WriteOnly);
        }
        services::AppUpdater::Settings settings;
        settings.executablePath = program;
        settings.publicKey = QByteArray(32, 'k');
        m_ownUpdater =
            std::make_unique<services::AppUpdater>(m_preferences, m_clock, m_proxies, settings);
        // The view's fixture gets a plain pointer; `m_ownUpdater` keeps the ownership.
        m_shownUpdater = m_ownUpdater.get();
    }

    QTemporaryDir m_installRoot;
    quillmere::testing::HeldPort m_refusing;
    base::ManualClock m_clock;
    system::MemorySecretStore m_secrets{m_clock};
    system::NetworkProxyManager m_proxies{m_preferences, m_secrets};
    // Declared last, so it is destroyed before the clock and the proxy manager it was built with.
    std::unique_ptr<services::AppUpdater> m_ownUpdater;
};

TABLE_TEST_P(AboutUpdateSourceTest, SaysWhereUpdatesComeFromAndOffersWhatItCanDo)
{
    const UpdateSourceCase& c = GetParam();
    // Confirms that the constructor's layout leads to the intended source. If it did not, the
    // checks below would be describing another case.
    ASSERT_EQ(m_ownUpdater->updateSource(), c.source);
    QWidget& content = pane();
    QStringList captions;
    for (const SettingsLabel* label : content.findChildren<SettingsLabel*>()) {
        captions.append(label->text());
    }
    // The caption must equal the whole text of one label, hidden or not. On failure all the texts
    // are printed, joined by bars.
    EXPECT_TRUE(captions.contains(QString::fromUtf8(c.caption)))
        << captions.join(u'|').toStdString();
    QStringList shownSymbols;
    for (const system::SymbolView* symbol : content.findChildren<system::SymbolView*>()) {
        // Hidden symbols are left out because the pane may hold status symbols for other states;
        // what matters is the one on display.
        if (symbol->isVisibleTo(&content)) {
            shownSymbols.append(symbol->name());
        }
    }
    EXPECT_TRUE(shownSymbols.contains(QString::fromUtf8(c.statusSymbol)))
        << shownSymbols.join(u'|').toStdString();
    // Holds for all three sources: no check has been made, so this symbol has no place here.
    EXPECT_FALSE(shownSymbols.contains(QStringLiteral("checkmark.circle.fill")));
    bool installs = false;
    for (const SettingsRow* row : content.findChildren<SettingsRow*>()) {
        // Looks for the row itself, not its visibility: where installs are not offered the row
        // must not exist in the pane at all.
        installs = installs || row->title() == QStringLiteral("Install updates automatically");
    }
    EXPECT_EQ(installs, c.offersInstalls);
    // Search finds the switch only where the pane shows it.
    view().setSearchQuery(QStringLiteral("Install updates automatically"));
    // Search may return other entries for the same words, so only an exact title counts as a hit.
    bool found = false;
    for (const SettingsSearchResult& result : view().searchResults()) {
        found = found || result.item.title == QStringLiteral("Install updates automatically");
    }
    EXPECT_EQ(found, c.offersInstalls);
}

INSTANTIATE_TABLE(Cases, AboutUpdateSourceTest, kUpdateSourceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// While a check runs, the check-now button's label is a turning spinner and the button cannot be
// pressed; before and after, the arrow takes the clicks.
class AboutCheckNowTest : public AboutPaneTest {
protected:
    AboutCheckNowTest()
    {
        // A feed on a port that refuses: the check runs until the refusal arrives.
        services::AppUpdater::Settings settings;
        // The refusal is an answer that needs no outside server, and it arrives through the event
        // loop, which leaves a moment in which the check is still running.
        settings.primaryFeed = m_refusing.url() + QStringLiteral("/appcast.xml");
        m_ownUpdater =
            std::make_unique<services::AppUpdater>(m_preferences, m_clock, m_proxies, settings);
        m_shownUpdater = m_ownUpdater.get();
    }

    quillmere::testing::HeldPort m_refusing;
    base::ManualClock m_clock;
    system::MemorySecretStore m_secrets{m_clock};
    system::NetworkProxyManager m_proxies{m_preferences, m_secrets};
    std::unique_ptr<services::AppUpdater> m_ownUpdater;
};

TEST_F(AboutCheckNowTest, TheButtonShowsASpinnerOnlyWhileChecking)
{
    QWidget& content = pane();
    // The view has to be shown because this test uses isVisible(), which is true only when every
    // ancestor is visible too.
    view().show();
    // Both buttons exist from the start and are swapped by visibility, so the pointers taken here
    // hold before, during and after the check.
    auto* arrow = content.findChild<QPushButton*>(QStringLiteral("checkForUpdatesNow"));
    auto* spinning = content.findChild<QPushButton*>(QStringLiteral("checkingForUpdates"));
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(spinning, nullptr);
    const auto* spinner = spinning->findChild<kit::SpinnerIcon*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(arrow->isVisible());
    EXPECT_FALSE(spinning->isVisible());
    EXPECT_FALSE(spinner->isTurning());

    // A QCoro task starts running as soon as it is called and returns at its first suspension, so
    // the check is already under way on the next line. The task is kept because the test waits for
    // it below.
    QCoro::Task<> check = m_ownUpdater->runUpdateCycle();
    ASSERT_TRUE(m_ownUpdater->isCheckingForUpdates());
    // No event loop round has run since the check began, so the pane must swap its buttons
    // directly when the updater's state changes.
    EXPECT_FALSE(arrow->isVisible());
    EXPECT_TRUE(spinning->isVisible());
    EXPECT_FALSE(spinning->isEnabled());
    EXPECT_TRUE(spinner->isTurning());
    // The spinning button's size is pinned, with a small icon in the middle, and it keeps a
    // tooltip that names the action although it is disabled.
    EXPECT_EQ(spinning->iconSize(), QSize(9, 9));
    EXPECT_EQ(spinning->size(), QSize(24, 24));
    EXPECT_EQ(spinning->toolTip(), QStringLiteral("Check for updates now"));

    // Runs an event loop until the task ends, which is what lets the refusal arrive. The arrow
    // must come back after a failed check as well.
    QCoro::waitFor(check);
    EXPECT_FALSE(m_ownUpdater->isCheckingForUpdates());
    EXPECT_TRUE(arrow->isVisible());
    EXPECT_FALSE(spinning->isVisible());
    EXPECT_FALSE(spinner->isTurning());
}

TEST_F(AboutPaneTest, RendersItsCards)
{
    view().setSelectedPane(SettingsPane::of(SettingsPane::Kind::About));
    view().show();
    // Pending layout and updates are handled before the picture is taken. The test checks only
    // that the file was saved, not how it looks.
    settle();
    EXPECT_TRUE(
        view().grab().save(quillmere::testing::renderFile(QStringLiteral("settings-about.png"))));
}

} // namespace
} // namespace quillmere::ui::settings
