/*
 * Checks the Copilot, Antigravity and OpenCode settings sections against real view models instead
 * of fakes. The fixture hands the application model a provider factory and keeps a raw pointer to
 * each view model made there, so those pointers are null until model() has run. A test usually
 * stores preferences, feeds a reading through a fake agy program or through cache files, builds a
 * section and lets it settle, then reads its rows, pickers and labels. Other tests go straight to
 * the column logic behind the sections, with the view model and the preferences as shared state.
 * The last group checks that the sections are reachable from the provider panes and renders those
 * panes to image files.
 */
#include "SettingsViewFixture.h"
#include "core/MenuBarColumnState.h"
#include "core/UsageCacheFiles.h"
#include "model/AppViewModel.h"
#include "providers/ReplyTable.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsSearchIndex.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/providers/AntigravitySection.h"
#include "ui/settings/providers/CopilotSection.h"
#include "ui/settings/providers/OpenCodeGoWebField.h"
#include "ui/settings/providers/OpenCodeSection.h"
#include "ui/settings/providers/ProviderKeyAccountsField.h"
#include "ui/settings/providers/ProviderPane.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;
namespace opencode = providers::opencode;
using opencode::OpenCodeGoAccountUsage;
using opencode::OpenCodeGoWindow;

// A picker's title: the first label of its header.
QString richPickerTitle(const SpreadPicker& picker)
{
    // A picker without labels gives an empty title, so a comparison fails in the test instead of
    // reading past an empty list.
    const QList<QLabel*> labels = picker.findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

// The titles of the pickers a widget holds, in order.
QStringList richPickerTitles(const QWidget& root)
{
    QStringList titles;
    // Tests compare the result with whole lists, so they depend on the order findChildren gives.
    // That order follows the object tree, not the positions on screen.
    for (const SpreadPicker* picker : root.findChildren<SpreadPicker*>()) {
        titles.append(richPickerTitle(*picker));
    }
    return titles;
}

// Whether `root` shows a label with exactly `text`.
bool richShowsText(const QWidget& root, const QString& text)
{
    const QList<QLabel*> labels = root.findChildren<QLabel*>();
    // The match is on the full text, so a label that merely contains it does not count. Hidden
    // labels do count, which means a false result says the label is not in the tree at all.
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&text](const QLabel* label) { return label->text() == text; });
}

// One agy group of the fake reply.
struct RichAgyGroup {
    // The tests expect the group's id in lower case: a reply naming "Gemini" is stored and
    // selected as "gemini".
    const char* name;
    // A fraction from 0 to 1 of what is left, not a percentage and not what is used: 0.5 means
    // half the quota remains.
    double remaining;
};

// A settings view whose Copilot, Antigravity and OpenCode tools are their real view models,
// over a temporary home, with a keyring in memory and no network.
class RichSectionsFixture : public testing::SettingsViewFixture {
protected:
    // The factory has to be in place before the first model() call, so it is set in the
    // constructor rather than in each test.
    RichSectionsFixture()
    {
        QDir().mkpath(m_home.file(QStringLiteral("bin")));
        // The lambda captures this and runs later, when the model asks for a provider. Ownership
        // goes out with the returned pointer; the fixture only keeps an observer, which must not
        // be deleted or used once the model has gone.
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool == ToolID::Copilot) {
                providers::copilot::CopilotUsageViewModel::Environment environment;
                environment.clock = &m_clock;
                environment.preferences = &m_preferences;
                // The service is pointed at the local machine, so a refresh in a test sends
                // nothing to the real one.
                environment.service.baseURL = QStringLiteral("http://127.0.0.1:9");
                environment.service.home = m_home.path();
                // The bin folder is created above but no test puts a gh in it. Together with the
                // failing lookup program this makes a refresh end in the needs-setup state on any
                // machine, even one with gh installed.
                environment.service.ghCandidates = {m_home.file(QStringLiteral("bin/gh"))};
                environment.service.whichProgram = QStringLiteral("/bin/false"); // finds no gh
                environment.service.hostsFile = m_home.file(QStringLiteral(".config/gh/hosts.yml"));
                auto made =
                    std::make_unique<providers::copilot::CopilotUsageViewModel>(environment);
                m_copilot = made.get();
                return made;
            }
            if (tool == ToolID::Antigravity) {
                providers::antigravity::AntigravityUsageViewModel::Environment environment;
                environment.clock = &m_clock;
                environment.preferences = &m_preferences;
                environment.home = m_home.path();
                // Requests to open a page are dropped, so a test run starts no browser.
                environment.openUrl = [](const QUrl&) {};
                auto made = std::make_unique<providers::antigravity::AntigravityUsageViewModel>(
                    environment);
                m_antigravity = made.get();
                return made;
            }
            if (tool == ToolID::OpenCode) {
                opencode::OpenCodeUsageViewModel::Environment environment;
                environment.clock = &m_clock;
                environment.preferences = &m_preferences;
                // The first two hosts are local, while the third keeps its real name because the
                // data folder test expects a documentation link on it. That link is only recorded
                // by openUrl below, not opened.
                environment.hosts = opencode::OpenCodeHosts{QStringLiteral("http://127.0.0.1:9"),
                                                            QStringLiteral("http://127.0.0.1:9"),
                                                            QStringLiteral("https://opencode.ai")};
                environment.openUrl = [this](const QUrl& url) { m_opened.append(url); };
                auto made = std::make_unique<opencode::OpenCodeUsageViewModel>(environment);
                m_openCode = made.get();
                return made;
            }
            // Tools without a branch above get no real view model from here, which is why
            // codexVM() and its siblings are null in the first test.
            return nullptr;
        };
    }

    // An agy on the path of the temporary home that prints one bucket per group.
    void answerAgy(const QList<RichAgyGroup>& groups)
    {
        // The program ignores its arguments and prints reply.json from the same home. The script
        // and the reply must both be written before refreshPass() below, which is what runs it.
        const QString path =
            m_home.write(QStringLiteral(".local/bin/agy"),
                         "#!/bin/sh\ncat '" + m_home.path().toUtf8() + "/reply.json'\n");
        // A freshly written file is not executable, and without the owner's execute bit the script
        // could not be started.
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
        QJsonArray entries;
        for (const RichAgyGroup& group : groups) {
            // Each group gets a single bucket, so its remaining fraction is the only figure that
            // can decide which group is the most used. With Gemini at 0.5 and Claude at 0.8, that
            // is Gemini.
            const QJsonObject bucket{{QStringLiteral("remaining_fraction"), group.remaining},
                                     {QStringLiteral("window"), QStringLiteral("5h")}};
            entries.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(group.name)},
                                       {QStringLiteral("buckets"), QJsonArray{bucket}}});
        }
        m_home.write(QStringLiteral("reply.json"),
                     QJsonDocument(QJsonObject{{QStringLiteral("groups"), entries}}).toJson());
        // Makes sure the view model exists, since m_antigravity is null before the first model()
        // call. Waiting for the pass means the reading is complete when this helper returns.
        model();
        QCoro::waitFor(m_antigravity->refreshPass());
    }

    // OpenCode restored from its caches: a summary (with Go windows when `goPercent` is given)
    // and the extra accounts.
    void restoreOpenCode(std::optional<double> goPercent,
                         const QList<OpenCodeGoAccountUsage>& extra = {})
    {
        opencode::OpenCodeUsageSummary summary;
        summary.totalMessages = 1;
        summary.lastActivityAt = m_clock.now();
        // Without a percentage the summary still counts one message, but it has no Go windows and
        // does not report a detected Go plan.
        if (goPercent) {
            summary.detectedGo = true;
            OpenCodeGoWindow window;
            window.kind = OpenCodeGoWindow::Kind::Weekly;
            // The window stores dollars, so the wanted percentage is turned back into spend: 40
            // becomes the weekly limit times 40 / 100, which the view model later reads as "40%".
            // Taking the limit from dollarLimit() keeps this true if the limit changes.
            window.spend = OpenCodeGoWindow::dollarLimit(window.kind) * *goPercent / 100.0;
            summary.goWindows = {window};
        }
        core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
        QJsonArray accounts;
        for (const OpenCodeGoAccountUsage& account : extra) {
            accounts.append(account.toJson());
        }
        // Written even when there are no extra accounts, so the cache then holds an empty list.
        core::cache::writeCacheFile(accounts, QStringLiteral("opencode-go-accounts"));
        // Both cache files must be written before loadCaches(), and the model must exist before
        // m_openCode is used.
        model();
        m_openCode->loadCaches();
    }

    // Takes the pointer by reference because callers pass a member that may still be null. It is
    // read only after model() has filled it in; passed by value, the null would be dereferenced.
    // The caller owns the section, which refers to the fixture's view and view model and so must
    // not outlive the test.
    template <typename Section, typename ViewModel>
    std::unique_ptr<Section> section(ViewModel*& viewModel)
    {
        model();
        auto made = std::make_unique<Section>(view(), *viewModel);
        settle();
        return made;
    }

    // Renders the pane of `tool` as the settings window shows it.
    void renderPane(ToolID tool, const QString& file)
    {
        // A fixed family and size keep the images comparable between machines with different
        // default fonts. The font is application-wide, so the previous one is saved here and put
        // back at the end.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0);
        const QFont saved = QApplication::font();
        QApplication::setFont(font);
        // Any other tool enabled by the test is switched off here, so only the tool being drawn is
        // on.
        model().setEnabledToolIDs({tool});
        view().setSelectedPane(SettingsPane::provider(tool));
        view().show();
        settle();
        QScrollArea* scroll = view().paneScroll();
        ASSERT_NE(scroll, nullptr);
        QWidget* content = scroll->widget();
        // The viewport has its real width only after the view has been shown and has settled, so
        // this cannot move further up.
        const int width = scroll->viewport()->width();
        // The content is stretched to its full height so that the image also holds what would
        // otherwise need scrolling. heightForWidth() returns -1 for a widget whose layout does not
        // depend on width, and the size hint then wins the max.
        content->resize(width,
                        std::max(content->heightForWidth(width), content->sizeHint().height()));
        settle();
        EXPECT_TRUE(content->grab().save(quillmere::testing::renderFile(file)));
        view().hide();
        QApplication::setFont(saved);
    }

    // Replaces the keyring for the length of a test, so stored keys of the person running it are
    // neither read nor changed.
    quillmere::testing::ScopedKeyring m_keyring;
    // These three variables have no value during a test, so settings in the shell that starts it
    // cannot supply an account or a data folder. A test that needs one sets it again in its own
    // scope.
    quillmere::testing::ScopedVariable m_goCookie{"OPENCODE_GO_AUTH_COOKIE", std::nullopt};
    quillmere::testing::ScopedVariable m_goWorkspace{"OPENCODE_GO_WORKSPACE_ID", std::nullopt};
    quillmere::testing::ScopedVariable m_openCodeData{"OPENCODE_DATA_DIR", std::nullopt};
    // Observers of the providers owned by the model, filled in by the factory. Call model() before
    // dereferencing any of the three.
    providers::copilot::CopilotUsageViewModel* m_copilot = nullptr;
    providers::antigravity::AntigravityUsageViewModel* m_antigravity = nullptr;
    opencode::OpenCodeUsageViewModel* m_openCode = nullptr;
    // Pages and folders OpenCode asked to open, oldest first.
    QList<QUrl> m_opened;
};

// ---- Copilot ------------------------------------------------------------------------------------

TEST_F(RichSectionsFixture, TheApplicationModelNamesEachToolsOwnViewModel)
{
    model();
    EXPECT_EQ(model().copilotVM(), m_copilot);
    EXPECT_EQ(model().antigravityVM(), m_antigravity);
    EXPECT_EQ(model().openCodeVM(), m_openCode);
    // The copilotVM() comparison above would also hold between two null pointers; this rules that
    // out.
    ASSERT_NE(m_copilot, nullptr);
    // The other tools are fakes here: no view model of their own to name.
    EXPECT_EQ(model().codexVM(), nullptr);
    EXPECT_EQ(model().geminiVM(), nullptr);
    EXPECT_EQ(model().claudeVM(), nullptr);
    EXPECT_EQ(model().cursorVM(), nullptr);
}

// No refresh has run here, so nothing has asked for set-up yet. The third row is the display
// picker, which rowTitles() does not list.
TEST_F(RichSectionsFixture, AConnectedCopilotShowsExactlyThreeRows)
{
    const auto shown = section<CopilotSection>(m_copilot);
    EXPECT_EQ(shown->rows()->rowCount(), 3);
    EXPECT_EQ(shown->rowTitles(), (QStringList{QStringLiteral("Show model details"),
                                               QStringLiteral("Usage notifications")}));
    EXPECT_FALSE(richShowsText(*shown, CopilotSection::kSetupHint));
}

// The section is built before the refresh, so this also checks that an open section picks up the
// change. The hint adds one row to the usual three.
TEST_F(RichSectionsFixture, CopilotNeedingSetupAddsTheSetupHint)
{
    const auto shown = section<CopilotSection>(m_copilot);
    QCoro::waitFor(m_copilot->refresh()); // no gh on the path: set-up is needed
    ASSERT_TRUE(m_copilot->needsSetup());
    settle();
    EXPECT_EQ(shown->rows()->rowCount(), 4);
    EXPECT_TRUE(richShowsText(*shown, QStringLiteral("Setup")));
    EXPECT_TRUE(
        richShowsText(*shown, QStringLiteral("Install GitHub CLI and run 'gh auth login'")));
}

TEST_F(RichSectionsFixture, CopilotRowsWriteTheirOwners)
{
    const auto shown = section<CopilotSection>(m_copilot);
    auto* picker = shown->findChild<SpreadPicker*>();
    ASSERT_NE(picker, nullptr);
    // With no display mode stored, this is the default.
    EXPECT_EQ(picker->selectedLabel(), QStringLiteral("Used / Limit"));
    picker->choose(QStringLiteral("percentageWithReset"));
    // The choice must arrive in both places: in the view model, which shows it at once, and in the
    // preferences, which keep it.
    EXPECT_EQ(m_copilot->displayMode(),
              providers::copilot::CopilotDisplayMode::percentageWithReset);
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.copilot.displayMode")),
              QStringLiteral("percentageWithReset"));
    settle();
    // The row is looked up after settle(), so the test does not depend on whether the section
    // rebuilds its rows after a change.
    QWidget* row = anchoredIn(*shown, QStringLiteral("Usage notifications"));
    ASSERT_NE(row, nullptr);
    auto* toggle = row->findChild<SettingsSwitch*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked()); // nothing stored reads as on
    toggle->click();
    // This key has no "QM." prefix, unlike the display mode's key above.
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("copilot.notificationsEnabled")), false);
    // A change made elsewhere shows at once.
    m_copilot->setShowModelDetails(false);
    settle();
    QWidget* details = anchoredIn(*shown, QStringLiteral("Show model details"));
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->findChild<SettingsSwitch*>()->isChecked());
}

// ---- Antigravity --------------------------------------------------------------------------------

struct QuotaChoiceCase {
    const char* name;
    QList<RichAgyGroup> groups;
    const char* left;  // stored left quota; nullptr: nothing stored
    const char* right; // stored right column; nullptr: off
    AntigravitySection::QuotaChoice expected;
    bool rightPicker;
};

// Each row pairs stored columns with the title, options and selection expected for the left
// picker. A right column counts only if it differs from the left: "gemini" with "claude" gives
// "Left column" without "auto", while "claude" with "claude" keeps the single "Tray quota" picker.
// A stored group absent from the reply, such as "other", falls back to "auto".
const QuotaChoiceCase kQuotaChoiceCases[] = {
    {"TwoGroupsOneColumn",
     {{"Gemini", 0.5}, {"Claude", 0.8}},
     nullptr,
     nullptr,
     {QStringLiteral("Tray quota"),
      {QStringLiteral("auto"), QStringLiteral("gemini"), QStringLiteral("claude")},
      QStringLiteral("auto")},
     false},
    {"AStoredGroupIsSelected",
     {{"Gemini", 0.5}, {"Claude", 0.8}},
     "claude",
     nullptr,
     {QStringLiteral("Tray quota"),
      {QStringLiteral("auto"), QStringLiteral("gemini"), QStringLiteral("claude")},
      QStringLiteral("claude")},
     false},
    {"AGoneGroupReadsAsMostUsed",
     {{"Gemini", 0.5}, {"Claude", 0.8}},
     "other",
     nullptr,
     {QStringLiteral("Tray quota"),
      {QStringLiteral("auto"), QStringLiteral("gemini"), QStringLiteral("claude")},
      QStringLiteral("auto")},
     false},
    {"ADistinctRightColumn",
     {{"Gemini", 0.5}, {"Claude", 0.8}},
     "gemini",
     "claude",
     {QStringLiteral("Left column"),
      {QStringLiteral("gemini"), QStringLiteral("claude")},
      QStringLiteral("gemini")},
     true},
    {"ARightEqualToTheLeftIsNoRight",
     {{"Gemini", 0.5}, {"Claude", 0.8}},
     "claude",
     "claude",
     {QStringLiteral("Tray quota"),
      {QStringLiteral("auto"), QStringLiteral("gemini"), QStringLiteral("claude")},
      QStringLiteral("claude")},
     false},
};

// googletest makes a new fixture object for each row, so preferences stored for one case do not
// carry over to the next.
class AntigravityQuotaChoiceTest : public RichSectionsFixture,
                                   public ::quillmere::testing::TableRow<QuotaChoiceCase> {};

// The rule is checked twice, first on the static function that computes the choice and then on the
// built section, so a section that ignores the function's answer also fails.
TABLE_TEST_P(AntigravityQuotaChoiceTest, TitlesOptionsAndSelectionFollowTheColumns)
{
    const QuotaChoiceCase& c = GetParam();
    if (c.left) {
        m_preferences.setString(QStringLiteral("QM.antigravity.menuBar.left"),
                                QString::fromLatin1(c.left));
    }
    if (c.right) {
        m_preferences.setString(QStringLiteral("QM.antigravity.menuBar.right"),
                                QString::fromLatin1(c.right));
    }
    answerAgy(c.groups);
    EXPECT_EQ(AntigravitySection::leftQuotaChoice(*m_antigravity), c.expected);
    const auto shown = section<AntigravitySection>(m_antigravity);
    const QStringList pickers = richPickerTitles(*shown);
    EXPECT_EQ(pickers.contains(QStringLiteral("Right column")), c.rightPicker);
    // The left quota picker is expected ahead of all other pickers in the section.
    EXPECT_EQ(pickers.first(), c.expected.title);
}

// These names become part of the test names, so they must be unique within a table and hold only
// letters, digits and underscores.
INSTANTIATE_TABLE(Cases, AntigravityQuotaChoiceTest, kQuotaChoiceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Without a reading there are no groups to choose from, so Display is the only picker and the
// quota hint takes up the fourth row.
TEST_F(RichSectionsFixture, AntigravityBeforeAReadingStartsWithDisplayAndEndsWithSetup)
{
    const auto shown = section<AntigravitySection>(m_antigravity);
    EXPECT_EQ(richPickerTitles(*shown), QStringList{QStringLiteral("Display")});
    EXPECT_EQ(shown->rows()->rowCount(), 4);
    EXPECT_TRUE(richShowsText(*shown, AntigravitySection::kQuotaHint));
}

// With a single group, "auto" and that group would mean the same quota, so there is nothing to
// pick. The section therefore has the rows of the previous test minus the hint.
TEST_F(RichSectionsFixture, AntigravityWithOneGroupOffersNoQuotaPickers)
{
    answerAgy({{"Gemini", 0.5}});
    const auto shown = section<AntigravitySection>(m_antigravity);
    EXPECT_EQ(richPickerTitles(*shown), QStringList{QStringLiteral("Display")});
    EXPECT_EQ(shown->rows()->rowCount(), 3); // the reading ends the set-up hint
    EXPECT_FALSE(richShowsText(*shown, AntigravitySection::kQuotaHint));
}

// Starting from gemini on the left and claude on the right, choosing claude on the left must give
// claude and gemini. Leaving the right column alone would make both equal, which counts as having
// no right column.
TEST_F(RichSectionsFixture, ChoosingTheRightGroupOnTheLeftSwapsTheColumns)
{
    m_preferences.setString(QStringLiteral("QM.antigravity.menuBar.left"),
                            QStringLiteral("gemini"));
    m_preferences.setString(QStringLiteral("QM.antigravity.menuBar.right"),
                            QStringLiteral("claude"));
    answerAgy({{"Gemini", 0.5}, {"Claude", 0.8}});
    // The readouts object is a temporary. Its change has to land in state the view model reads,
    // which is why the result is checked there.
    AntigravitySection::readouts(*m_antigravity, m_preferences)
        .setMenuBarLeftColumn(QStringLiteral("claude"));
    EXPECT_EQ(m_antigravity->menuBarQuota().rawValue, QStringLiteral("claude"));
    EXPECT_EQ(m_antigravity->columnState().rightRaw(), QStringLiteral("gemini"));
}

// A remembered group that is gone comes back as the group it stands for now.
TEST_F(RichSectionsFixture, AntigravitySuggestsTheGroupARememberedOneResolvesTo)
{
    // "grok" is not in the reply below, so it can only be resolved to another group. Gemini is the
    // more used one and also differs from claude on the left, so it can serve as a right column.
    m_preferences.setString(QStringLiteral("QM.antigravity.menuBar.left"),
                            QStringLiteral("claude"));
    m_preferences.setString(QStringLiteral("QM.antigravity.menuBar.rightRemembered"),
                            QStringLiteral("grok"));
    // Gemini, half left, is the most constrained group.
    answerAgy({{"Gemini", 0.5}, {"Claude", 0.8}});
    MenuBarReadouts readouts = AntigravitySection::readouts(*m_antigravity, m_preferences);
    EXPECT_EQ(readouts.suggestedMenuBarRightColumn(), QStringLiteral("gemini"));
    // Passing true turns the second column on, and it takes the suggestion just checked. What ends
    // up stored is the resolved "gemini", not the remembered "grok".
    readouts.setMenuBarColumnCount(true);
    EXPECT_EQ(m_antigravity->columnState().rightRaw(), QStringLiteral("gemini"));
}

// ---- OpenCode -----------------------------------------------------------------------------------

TEST_F(RichSectionsFixture, OpenCodeWithoutGoShowsOnePickerAndNoWebField)
{
    // Nothing is restored from the caches, so this is the section without a reading and without a
    // detected Go plan. The web field exists even so, and its parent tells whether it is in use.
    const auto shown = section<OpenCodeSection>(m_openCode);
    EXPECT_EQ(richPickerTitles(*shown),
              (QStringList{QStringLiteral("Plan"), QStringLiteral("Tray shows")}));
    EXPECT_EQ(shown->webField()->parentWidget(), shown.get()); // kept aside, not in the rows
    EXPECT_EQ(shown->rowTitles(), (QStringList{QStringLiteral("Show model breakdown"),
                                               QStringLiteral("Go limit notifications"),
                                               QStringLiteral("Other Go accounts")}));
    EXPECT_TRUE(richShowsText(*shown, QStringLiteral("Data")));
    EXPECT_TRUE(richShowsText(*shown, OpenCodeSection::kSetupHint));
    // Plan, menu bar, two switches, other accounts, data, set-up.
    EXPECT_EQ(shown->rows()->rowCount(), 7);
}

// The search index has to follow the plan, not just the enabled tools: the entry is missing at
// first and appears once the plan is Go.
TEST_F(RichSectionsFixture, OtherGoAccountsAreFoundOnlyOnAGoPlan)
{
    model().setEnabledToolIDs({ToolID::OpenCode});
    // The query is cleared after each search, so the second call really changes it and searches
    // again instead of setting the text it already has.
    const auto foundTitles = [this] {
        view().setSearchQuery(QStringLiteral("Other Go accounts"));
        QStringList titles;
        for (const SettingsSearchResult& result : view().searchResults()) {
            titles.append(result.item.title);
        }
        view().setSearchQuery(QString());
        return titles;
    };
    EXPECT_FALSE(foundTitles().contains(QStringLiteral("Other Go accounts")));
    m_openCode->setPlan(opencode::OpenCodePlan::Go);
    EXPECT_TRUE(foundTitles().contains(QStringLiteral("Other Go accounts")));
}

TEST_F(RichSectionsFixture, ChoosingGoShowsTheWebFieldAtOnce)
{
    const auto shown = section<OpenCodeSection>(m_openCode);
    // findChild() returns the first picker it meets, which is Plan as long as no other picker is
    // placed ahead of it.
    auto* plan = shown->findChild<SpreadPicker*>();
    ASSERT_NE(plan, nullptr);
    plan->choose(QStringLiteral("go"));
    settle();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.opencode.plan")), QStringLiteral("go"));
    // The web field now has another parent because it has moved into the rows, which is the eighth
    // row counted next.
    EXPECT_NE(shown->webField()->parentWidget(), shown.get());
    EXPECT_EQ(shown->rows()->rowCount(), 8);
    // No Go window yet: still the single picker.
    EXPECT_TRUE(richPickerTitles(*shown).contains(QStringLiteral("Tray shows")));
    EXPECT_FALSE(richPickerTitles(*shown).contains(QStringLiteral("Right column")));
}

// Columns need both the Go plan and Go windows. The restored reading supplies the windows,
// replaces the single "Tray shows" picker with a left and a right one, and ends the set-up hint.
TEST_F(RichSectionsFixture, GoWindowsBringTheColumnRowsAndTheGoRightPicker)
{
    m_preferences.setString(QStringLiteral("QM.opencode.plan"), QStringLiteral("go"));
    m_preferences.setString(QStringLiteral("QM.opencode.menuBar.right"), QStringLiteral("cost"));
    restoreOpenCode(40.0);
    ASSERT_TRUE(m_openCode->hasUsableReading());
    const auto shown = section<OpenCodeSection>(m_openCode);
    EXPECT_EQ(richPickerTitles(*shown),
              (QStringList{QStringLiteral("Plan"), QStringLiteral("Left column"),
                           QStringLiteral("Right column")}));
    EXPECT_FALSE(richShowsText(*shown, OpenCodeSection::kSetupHint));
    SpreadPicker* right = nullptr;
    // The right picker is found by its title because the section holds three pickers and
    // findChild() would return Plan.
    for (SpreadPicker* picker : shown->findChildren<SpreadPicker*>()) {
        if (richPickerTitle(*picker) == QLatin1String("Right column")) {
            right = picker;
        }
    }
    ASSERT_NE(right, nullptr);
    // The stored value is "cost"; the label is what the picker shows for it.
    EXPECT_EQ(right->selectedLabel(), QStringLiteral("Cost today"));
}

// One combination of chosen plan and restored reading, with the column ids it should offer. No
// goPercent means a summary without Go windows.
struct OpenCodeColumnsCase {
    const char* name;
    const char* plan;
    std::optional<double> goPercent;
    bool loaded;
    QStringList available;
};

// The plan is decisive when set by hand: pay as you go offers nothing even though the reading has
// Go windows at 40%. A Go plan without windows offers nothing either. With "auto", the same 40%
// reading is enough, since it also reports a detected Go plan.
const OpenCodeColumnsCase kOpenCodeColumnsCases[] = {
    {"PayAsYouGoOffersNone", "payAsYouGo", 40.0, true, {}},
    {"GoWithoutWindowsOffersNone", "go", std::nullopt, true, {}},
    {"GoWithWindowsOffersFour",
     "go",
     40.0,
     true,
     {QStringLiteral("percent"), QStringLiteral("cost"), QStringLiteral("tokens"),
      QStringLiteral("messages")}},
    {"AutoDetectingGoOffersFour",
     "auto",
     40.0,
     true,
     {QStringLiteral("percent"), QStringLiteral("cost"), QStringLiteral("tokens"),
      QStringLiteral("messages")}},
};

class OpenCodeColumnsTest : public RichSectionsFixture,
                            public ::quillmere::testing::TableRow<OpenCodeColumnsCase> {};

TABLE_TEST_P(OpenCodeColumnsTest, OffersGoColumnsOnlyWithGoWindows)
{
    const OpenCodeColumnsCase& c = GetParam();
    // The plan is stored before the model is first built, so the view model starts out with it.
    m_preferences.setString(QStringLiteral("QM.opencode.plan"), QString::fromLatin1(c.plan));
    restoreOpenCode(c.goPercent);
    EXPECT_EQ(m_openCode->availableColumns(), c.available);
}

INSTANTIATE_TABLE(Cases, OpenCodeColumnsTest, kOpenCodeColumnsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Follows the readouts from no reading at all to a restored one, on the same view model.
TEST_F(RichSectionsFixture, OpenCodeColumnReadouts)
{
    model();
    // Nothing until the first reading.
    EXPECT_EQ(m_openCode->columnReadout(QStringLiteral("cost")), std::nullopt);
    m_preferences.setString(QStringLiteral("QM.opencode.plan"), QStringLiteral("go"));
    restoreOpenCode(40.0);
    const std::optional<core::MenuBarSegment> percent =
        m_openCode->columnReadout(QStringLiteral("percent"));
    ASSERT_TRUE(percent.has_value());
    EXPECT_EQ(percent->toolID, ToolID::OpenCode);
    // The reverse of the sum in restoreOpenCode(): a spend of 40 / 100 of the weekly limit reads
    // as 40% again.
    EXPECT_EQ(percent->text, QStringLiteral("40%"));
    EXPECT_DOUBLE_EQ(percent->usagePercent, 40.0);
    const std::optional<core::MenuBarSegment> cost =
        m_openCode->columnReadout(QStringLiteral("cost"));
    ASSERT_TRUE(cost.has_value());
    // The window's spend is not counted as today's cost. The restored summary sets no cost of its
    // own, so this stays at zero although 40% of the limit is used.
    EXPECT_EQ(cost->text, QStringLiteral("$0.00"));
    EXPECT_EQ(cost->secondaryText, QString());
    EXPECT_DOUBLE_EQ(cost->usagePercent, 0.0);
    // "auto" stands for the Go limit while the Go windows are there.
    EXPECT_EQ(m_openCode->leftColumn(), QStringLiteral("percent"));
}

// The left column is still "auto", which reads as the Go limit here, so the suggestion for the
// right one is something else: cost.
TEST_F(RichSectionsFixture, TwoOpenCodeColumnsSuggestCostBesideTheGoLimit)
{
    m_preferences.setString(QStringLiteral("QM.opencode.plan"), QStringLiteral("go"));
    restoreOpenCode(40.0);
    MenuBarReadouts readouts = OpenCodeSection::readouts(*m_openCode, m_preferences);
    EXPECT_EQ(readouts.suggestedMenuBarRightColumn(), QStringLiteral("cost"));
    readouts.setMenuBarColumnCount(true);
    EXPECT_EQ(m_openCode->effectiveRightColumn(), QStringLiteral("cost"));
    // Choosing the right one's readout on the left swaps them.
    readouts.setMenuBarLeftColumn(QStringLiteral("cost"));
    EXPECT_EQ(m_openCode->displayMode(), opencode::OpenCodeDisplayMode::Cost);
    // After the swap the right column holds "percent", the readout that "auto" stood for, and not
    // the word "auto" itself.
    EXPECT_EQ(m_openCode->columnState().rightRaw(), QStringLiteral("percent"));
}

// A remembered "Automatic" comes back as the readout it stands for on this plan.
TEST_F(RichSectionsFixture, OpenCodeSuggestsWhatARememberedAutomaticStandsFor)
{
    m_preferences.setString(QStringLiteral("QM.opencode.plan"), QStringLiteral("go"));
    // With cost on the left, the remembered "auto" can come back as the Go limit without showing
    // the same readout twice.
    m_preferences.setString(QStringLiteral("QM.opencode.displayMode"), QStringLiteral("cost"));
    m_preferences.setString(QStringLiteral("QM.opencode.menuBar.rightRemembered"),
                            QStringLiteral("auto"));
    restoreOpenCode(40.0);
    MenuBarReadouts readouts = OpenCodeSection::readouts(*m_openCode, m_preferences);
    // A Go plan with windows reads "auto" as the Go limit.
    EXPECT_EQ(readouts.suggestedMenuBarRightColumn(), QStringLiteral("percent"));
    readouts.setMenuBarColumnCount(true);
    // The resolved readout is stored in place of "auto".
    EXPECT_EQ(m_openCode->columnState().rightRaw(), QStringLiteral("percent"));
}

// An account id and the status line it should get; no status is expected for an id that has no
// reading.
struct GoStatusCase {
    const char* name;
    const char* id;
    std::optional<KeyAccountStatus> expected;
};

// The ids match the accounts restored in the test: A is Ok, B is Rejected and C is Unavailable,
// which reads as waiting and not as an error. D is not among them, so it has no status. The flag
// is true only for the rejected key.
const GoStatusCase kGoStatusCases[] = {
    {"Connected", "A", KeyAccountStatus{QStringLiteral("Connected"), false}},
    {"Rejected", "B", KeyAccountStatus{QStringLiteral("Key not accepted"), true}},
    {"Waiting", "C", KeyAccountStatus{QStringLiteral("Waiting for usage"), false}},
    {"NotReadYet", "D", std::nullopt},
};

class OpenCodeGoSectionStatusTest : public RichSectionsFixture,
                                    public ::quillmere::testing::TableRow<GoStatusCase> {};

// The accounts pass through the cache file, so their ids and states must also survive being
// written as JSON and read back.
TABLE_TEST_P(OpenCodeGoSectionStatusTest, MatchesTheAccountById)
{
    // The labels are shared on purpose: statuses go by id, never by name.
    restoreOpenCode(
        std::nullopt,
        {{QStringLiteral("A"), QStringLiteral("Work"), OpenCodeGoAccountUsage::State::Ok, {}},
         {QStringLiteral("B"), QStringLiteral("Work"), OpenCodeGoAccountUsage::State::Rejected, {}},
         {QStringLiteral("C"),
          QStringLiteral("Work"),
          OpenCodeGoAccountUsage::State::Unavailable,
          {}}});
    EXPECT_EQ(OpenCodeSection::goAccountStatus(*m_openCode, QString::fromLatin1(GetParam().id)),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodeGoSectionStatusTest, kGoStatusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The first click finds no data folder, as the fixture gives OPENCODE_DATA_DIR no value. The
// second click, on the same button, must open the new folder, so the location has to be worked out
// at each click and not when the section is built.
TEST_F(RichSectionsFixture, OpenDataFolderFallsBackToTheDocumentation)
{
    const auto shown = section<OpenCodeSection>(m_openCode);
    QPushButton* folder = nullptr;
    for (QPushButton* button : shown->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Open data folder")) {
            folder = button;
        }
    }
    ASSERT_NE(folder, nullptr);
    folder->click();
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://opencode.ai/docs/"))});
    quillmere::testing::ScopedVariable data("OPENCODE_DATA_DIR",
                                            m_home.file(QStringLiteral("oc")).toUtf8());
    // The folder is created before the click, so the variable names a folder that exists.
    QDir().mkpath(m_home.file(QStringLiteral("oc")));
    folder->click();
    // One more entry than before shows that the click opened a single location, with no
    // documentation page beside it. It also guards last() below.
    ASSERT_EQ(m_opened.size(), 2);
    EXPECT_EQ(m_opened.last(), QUrl::fromLocalFile(m_home.file(QStringLiteral("oc"))));
}

// ---- Reachable and drawn ------------------------------------------------------------------------

TEST_F(RichSectionsFixture, EachToolsPaneHoldsItsSection)
{
    model().setEnabledToolIDs({ToolID::Copilot, ToolID::Antigravity, ToolID::OpenCode});
    for (const auto& [tool, name] : {std::pair{ToolID::Copilot, "copilotSection"},
                                     std::pair{ToolID::Antigravity, "antigravitySection"},
                                     std::pair{ToolID::OpenCode, "openCodeSection"}}) {
        // The pane is built directly, without selecting it in the settings window, so this covers
        // only which section a tool's pane holds.
        ProviderPaneView pane(view(), tool);
        // Stops before the next line would dereference a null pointer.
        ASSERT_NE(pane.rows(), nullptr) << name;
        EXPECT_EQ(pane.rows()->objectName(), QString::fromLatin1(name));
    }
}

TEST_F(RichSectionsFixture, RendersCopilotBeforeSetUp)
{
    model();
    // The refresh finds no gh, so the image shows the section with its set-up hint.
    QCoro::waitFor(m_copilot->refresh());
    renderPane(ToolID::Copilot, QStringLiteral("settings-provider-copilot.png"));
}

TEST_F(RichSectionsFixture, RendersAntigravityWithTwoColumns)
{
    m_preferences.setString(QStringLiteral("QM.antigravity.menuBar.left"),
                            QStringLiteral("gemini"));
    m_preferences.setString(QStringLiteral("QM.antigravity.menuBar.right"),
                            QStringLiteral("claude"));
    answerAgy({{"Gemini", 0.5}, {"Claude", 0.8}});
    renderPane(ToolID::Antigravity, QStringLiteral("settings-provider-antigravity.png"));
}

// The tier comes from the restored quota, so the badge is empty until there is one.
TEST_F(RichSectionsFixture, TheHeaderNamesTheTierOfTheShownQuota)
{
    // Passing model() here also creates the Antigravity view model, which restoreCaches() below
    // needs.
    ProviderHeaderRow before(ToolID::Antigravity, model(), m_preferences);
    EXPECT_EQ(before.badgeText(), QString());
    providers::GeminiModelQuota row;
    row.modelId = QStringLiteral("agy-gemini");
    // Used and remaining add up to 100, and the reset time lies ahead of the fixture's clock, so
    // the row describes a quota still running.
    row.usedPercent = 40;
    row.remainingPercent = 60;
    row.resetTime = m_clock.now() + 3600;
    // The cache file must be in place before restoreCaches(), which reads it.
    core::cache::writeCacheFile(
        *providers::GeminiQuotaState{1, {row}, {}, QStringLiteral("Pro")}.toJson(),
        QStringLiteral("antigravity-quota"));
    m_antigravity->restoreCaches();
    // A second header is built after the restore, so the test makes no claim about a header that
    // is already open.
    ProviderHeaderRow header(ToolID::Antigravity, model(), m_preferences);
    EXPECT_EQ(header.badgeText(), QStringLiteral("Pro"));
}

TEST_F(RichSectionsFixture, RendersAntigravityBeforeAReading)
{
    renderPane(ToolID::Antigravity, QStringLiteral("settings-provider-antigravity-setup.png"));
}

// The plan, the 40% window and a stored right column together give the two-column layout, here
// with a rejected extra account in the reading.
TEST_F(RichSectionsFixture, RendersOpenCodeOnGo)
{
    m_preferences.setString(QStringLiteral("QM.opencode.plan"), QStringLiteral("go"));
    m_preferences.setString(QStringLiteral("QM.opencode.menuBar.right"), QStringLiteral("cost"));
    restoreOpenCode(40.0, {{QStringLiteral("A"),
                            QStringLiteral("Work"),
                            OpenCodeGoAccountUsage::State::Rejected,
                            {}}});
    renderPane(ToolID::OpenCode, QStringLiteral("settings-provider-opencode-go.png"));
}

// Nothing is stored or restored beforehand, so the image shows the defaults a new user meets.
TEST_F(RichSectionsFixture, RendersOpenCodeFirstRun)
{
    renderPane(ToolID::OpenCode, QStringLiteral("settings-provider-opencode.png"));
}

} // namespace
} // namespace quillmere::ui::settings
