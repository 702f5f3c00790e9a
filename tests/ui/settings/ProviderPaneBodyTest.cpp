/*
 * Builds the settings content of one provider over a fake usage service and checks that its
 * buttons, hints, fields and pickers follow the tool's state and the stored preferences. A test
 * registers the fake with realTool(), in most cases fetches once, and then constructs
 * ProviderSettingsContent from view() and viewModel(tool). Tests of a change during use replace
 * the outcomes of the fake in m_services and fetch again, so the content already built has to
 * update itself. The tables hold cases that differ only in state, stored value or meters.
 */
#include "ProviderPaneFixture.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/musecode/MuseCodeService.h"
#include "providers/qwen/QwenConsole.h"
#include "support/TableTest.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/providers/ProviderSettingsContent.h"
#include "ui/settings/providers/SessionCredentialField.h"
#include "ui/settings/providers/SignInFields.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// The pane body's parts that follow the tool's state while the pane is open.
namespace quillmere::ui::settings {
namespace {

using core::ProviderConnectionState;
using core::ToolID;
using testing::PaneEnvironmentVariable;
using testing::ProviderPaneFixture;

// Whether a `T` in `content` is on show (a replaced widget is hidden until it goes).
template <typename T>
bool showsChild(const QWidget& content)
{
    // The search covers all descendants, and an empty result gives false. isVisibleTo() asks
    // whether the child would be on show if `content` were, so the answer holds although the tests
    // never call show() on the content.
    const QList<T*> found = content.findChildren<T*>();
    return std::any_of(found.cbegin(), found.cend(),
                       [&content](const T* child) { return child->isVisibleTo(&content); });
}

// One content object lives through three fetches: ok, the encrypted sentence, then ok again. The
// button must therefore come and go on a live pane, not only when the pane is built.
TEST_F(ProviderPaneFixture, GrokBotOffersCursorSignInWhenTheSentenceArrivesAndDropsItAfter)
{
    realTool(ToolID::GrokBot, {std::nullopt, ProviderConnectionState::ok(), false});
    fetch(ToolID::GrokBot);
    ProviderSettingsContent content(view(), viewModel(ToolID::GrokBot));
    EXPECT_FALSE(showsChild<popover::CursorSignInButton>(content));
    // The view model shares this service object, so new outcomes take effect with the next fetch
    // and no new view model is needed.
    m_services[ToolID::GrokBot]->outcomes = {
        {std::nullopt,
         ProviderConnectionState::needsSetup(
             QString(providers::cursor::CursorSessionSource::kEncryptedSentence)),
         false}};
    fetch(ToolID::GrokBot);
    EXPECT_TRUE(showsChild<popover::CursorSignInButton>(content));
    m_services[ToolID::GrokBot]->outcomes = {{std::nullopt, ProviderConnectionState::ok(), false}};
    fetch(ToolID::GrokBot);
    EXPECT_FALSE(showsChild<popover::CursorSignInButton>(content));
}

// Muse Code offers keyring access only for its keyring sentence, and the terminal hint in
// every other state but no plan.
struct MuseConditionalCase {
    const char* name;
    ProviderConnectionState state;
    bool offersAccess;
    // An empty string means that no terminal hint is expected. The test derives from it both the
    // command and whether the lead label shows.
    const char* command;
};

// The first two rows are both needsSetup() and differ only in their text, so together they show
// that the sentence decides, not the kind of state.
const MuseConditionalCase kMuseConditionalCases[] = {
    {"KeyringSentence",
     ProviderConnectionState::needsSetup(providers::musecode::MuseCodeService::kKeychainMessage),
     true, ""},
    {"OtherSetUpSentence",
     ProviderConnectionState::needsSetup(QStringLiteral("Run muse login first.")), false,
     "muse login"},
    {"Ok", ProviderConnectionState::ok(), false, "muse login"},
    {"NoPlan", ProviderConnectionState::noPlan(QStringLiteral("No plan.")), false, ""},
};

class MuseConditionalTest : public ProviderPaneFixture,
                            public ::quillmere::testing::TableRow<MuseConditionalCase> {};

TABLE_TEST_P(MuseConditionalTest, OffersKeyringAccessInPlaceOfTheHintOnlyForItsSentence)
{
    realTool(ToolID::MuseCode, {std::nullopt, GetParam().state, false});
    fetch(ToolID::MuseCode);
    ProviderSettingsContent content(view(), viewModel(ToolID::MuseCode));
    EXPECT_EQ(showsChild<MuseCodeKeychainAccessButton>(content), GetParam().offersAccess);
    EXPECT_EQ(content.terminalCommand(), QString::fromUtf8(GetParam().command));
    // The label has no name to search by, so it is matched by its text. The visibility check
    // passes over a label that is still in the tree but hidden.
    const QLabel* lead = nullptr;
    for (const QLabel* label : content.findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Not connected? Run in a terminal:") &&
            label->isVisibleTo(&content)) {
            lead = label;
        }
    }
    // The first character tells whether a command is expected: "muse login" starts with 'm', so
    // the lead must be found, while "" starts with the terminator, so it must not.
    EXPECT_EQ(lead != nullptr, *GetParam().command != '\0');
}

// The row's name becomes the test's suffix, which GoogleTest requires to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TABLE(Cases, MuseConditionalTest, kMuseConditionalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The console picker shows the stored console; a text that is neither selects neither.
struct QwenRegionCase {
    const char* name;
    // nullopt leaves the preference unwritten, which is a different case from a stored text that
    // the picker doesn't know.
    std::optional<QString> stored;
    // Empty where no label may be selected: "eu" must not fall back to International, although an
    // unset preference does.
    const char* shown;
};

const QwenRegionCase kQwenRegionCases[] = {
    {"Unset", std::nullopt, "International (Model Studio)"},
    {"ChinaMainland", QStringLiteral("cn"), "China mainland (Bailian)"},
    {"International", QStringLiteral("intl"), "International (Model Studio)"},
    {"Other", QStringLiteral("eu"), ""},
};

class QwenRegionTest : public ProviderPaneFixture,
                       public ::quillmere::testing::TableRow<QwenRegionCase> {};

TABLE_TEST_P(QwenRegionTest, ThePickerShowsTheStoredConsole)
{
    // Stored before the content is built, because the picker is read straight after construction
    // with no settle() in between.
    if (GetParam().stored) {
        m_preferences.setString(QStringLiteral("QM.qwen.region"), *GetParam().stored);
    }
    realTool(ToolID::Qwen, {std::nullopt, ProviderConnectionState::ok(), false});
    ProviderSettingsContent content(view(), viewModel(ToolID::Qwen));
    const auto* picker = content.findChild<SpreadPicker*>(QStringLiteral("qwenRegionPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedLabel(), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TABLE(Cases, QwenRegionTest, kQwenRegionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The field gets an error first and the console is changed afterwards. The error must survive
// while the address the field opens moves to the other console.
TEST_F(ProviderPaneFixture, AQwenConsoleChangeKeepsTheFieldsMessageAndMovesItsPage)
{
    realTool(ToolID::Qwen, {std::nullopt, ProviderConnectionState::ok(), false});
    ProviderSettingsContent content(view(), viewModel(ToolID::Qwen));
    settle();
    auto* field = content.findChild<SessionCredentialField*>();
    ASSERT_NE(field, nullptr);
    field->pasteEntry()->setText(QStringLiteral("no cookies here"));
    // Waits for the whole save, so that the refusal of the pasted text is in errorText() before
    // the console changes.
    QCoro::waitFor(field->save());
    ASSERT_TRUE(field->errorText().has_value());
    auto* picker = content.findChild<SpreadPicker*>(QStringLiteral("qwenRegionPicker"));
    picker->choose(QStringLiteral("cn"));
    settle();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.qwen.region")), QStringLiteral("cn"));
    EXPECT_TRUE(showsChild<SessionCredentialField>(content));
    // The same pointer proves that the field was updated in place. A rebuilt field would have lost
    // the message checked next.
    EXPECT_EQ(content.findChild<SessionCredentialField*>(), field);
    EXPECT_EQ(field->errorText(),
              QStringLiteral("That doesn't look like a cookie header. Paste the Cookie header "
                             "itself, or the whole Copy as cURL command."));
    EXPECT_EQ(field->openUrl(), QUrl(providers::qwen::QwenConsole::codingPlanPageURL(
                                    providers::qwen::QwenConsole::Region::chinaMainland,
                                    providers::qwen::QwenHosts{})));
}

TEST_F(ProviderPaneFixture, TheQwenRowSaysNotAcceptedOnceTheConsoleRefusesWhileOpen)
{
    // The session is in the keyring before the view model and the content exist, so the field
    // finds it when it is built.
    ASSERT_TRUE(QCoro::waitFor(providers::keys::APIKeyStore::save(
        QStringLiteral("login_aliyunid_ticket=t; login_aliyunid_pk=1"), QStringLiteral("qwen"))));
    // Both variables are unset until the test ends, so a value from the surrounding environment
    // can't take part in the result.
    const PaneEnvironmentVariable first("ALIBABA_CODING_PLAN_COOKIE", std::nullopt);
    const PaneEnvironmentVariable second("QWEN_CONSOLE_COOKIE", std::nullopt);
    realTool(ToolID::Qwen, {std::nullopt, ProviderConnectionState::ok(), false});
    fetch(ToolID::Qwen);
    ProviderSettingsContent content(view(), viewModel(ToolID::Qwen));
    settle();
    auto* field = content.findChild<SessionCredentialField*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->connectedText(), QStringLiteral("Console session connected"));
    m_services[ToolID::Qwen]->outcomes = {
        {std::nullopt, ProviderConnectionState::invalidKey(QStringLiteral("Signed out.")), false}};
    fetch(ToolID::Qwen);
    // Read from the field found before the second fetch: the refusal has to reach the existing
    // row, and by the time the fetch has finished.
    EXPECT_EQ(field->connectedText(), QStringLiteral("Session not accepted"));
}

// The spend tools' credit choice shows whenever a reading has credits, whether the display
// above it is the host's column block or the plain picker.
struct CreditDisplayCase {
    const char* name;
    // Each id is also used as the meter's label.
    QStringList meterIDs;
    bool offersCreditChoice;
};

const CreditDisplayCase kCreditDisplayCases[] = {
    {"CreditsAlone", {QStringLiteral("credits")}, true},
    {"CreditsBesideSpend", {QStringLiteral("spend"), QStringLiteral("credits")}, true},
    {"CreditsBesideTwoMeters",
     {QStringLiteral("spend"), QStringLiteral("month"), QStringLiteral("credits")},
     true},
    {"SpendAlone", {QStringLiteral("spend")}, false},
};

class CreditDisplayTest : public ProviderPaneFixture,
                          public ::quillmere::testing::TableRow<CreditDisplayCase> {};

TABLE_TEST_P(CreditDisplayTest, OffersPercentOrDollarsLeftWhileTheReadingHasCredits)
{
    core::ProviderUsageSnapshot snapshot;
    for (const QString& id : GetParam().meterIDs) {
        snapshot.meters.append(testing::paneMeter(id, id));
    }
    realTool(ToolID::AnthropicAPI, {snapshot, ProviderConnectionState::ok(), false});
    // enable() reaches the model, so the fake has to be registered by realTool() before this call.
    enable(ToolID::AnthropicAPI, true);
    fetch(ToolID::AnthropicAPI);
    ProviderSettingsContent content(view(), viewModel(ToolID::AnthropicAPI));
    settle();
    // Looks through every picker of that name and takes the first on show, as a hidden one may
    // still be in the tree.
    const auto shownCredits = [&content]() -> SpreadPicker* {
        for (SpreadPicker* picker :
             content.findChildren<SpreadPicker*>(QStringLiteral("creditDisplayPicker"))) {
            if (picker->isVisibleTo(&content)) {
                return picker;
            }
        }
        return nullptr;
    };
    SpreadPicker* credits = shownCredits();
    const bool shown = credits != nullptr;
    // The SpendAlone row ends after this check, since there is no picker to choose from.
    ASSERT_EQ(shown, GetParam().offersCreditChoice);
    if (!shown) {
        return;
    }
    EXPECT_EQ(credits->selectedLabel(), QStringLiteral("Percent"));
    credits->choose(QStringLiteral("dollarsLeft"));
    settle();
    // The picker's choice is text, but what is stored is a boolean under the tool's own key.
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.anthropicapi.menuBarDollarsLeft")), true);
    // Looked up afresh, because the pane may have replaced the picker after the choice and the old
    // pointer would then be stale.
    credits = shownCredits();
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->selectedLabel(), QStringLiteral("Dollars left"));
}

INSTANTIATE_TABLE(Cases, CreditDisplayTest, kCreditDisplayCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
