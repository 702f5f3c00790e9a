/*
 * Tests the settings fields that take provider credentials: a single API key, a list of named
 * keys, a pasted console session, and the smaller Fireworks account and API credit fields. The
 * credential fields read the same test store, whose key may come from a memory keyring, an
 * environment variable or a file, with the saved key winning. Tests arrange those sources before
 * building a field. After that they either wait for its coroutine or call settleKeyFields(), and
 * then compare the stored text, the shown text and the number of reported changes.
 */
#include "ShownButtons.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/keys/APIKeyring.h"
#include "providers/qwen/QwenConsole.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"
#include "system/RecordingDesktopServices.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/settings/providers/APIKeyField.h"
#include "ui/settings/providers/KeyProviderFields.h"
#include "ui/settings/providers/ProviderKeyAccountsField.h"
#include "ui/settings/providers/SessionCredentialField.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QCoroTask>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ProviderConnectionState;
using providers::keys::APIKeyStore;
using providers::keys::ProviderKeyAccount;
using providers::keys::ProviderKeyAccounts;
using KeyFieldStatus = APIKeyStore::Status;

// A name of the tests' own, so a real provider key in the environment of whoever runs them is not
// picked up.
constexpr char kKeyFieldVariable[] = "QM_KEY_FIELD_TEST_KEY";

// Runs the work that the key list leaves to the event loop. Several rounds are made because
// handling one event may post another. Deferred deletions are sent explicitly, since
// processEvents() does not carry out deleteLater() when no event loop is running.
void settleKeyFields()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A temporary home, a memory keyring and one environment variable the stores may read.
class KeyFieldFixture : public ::testing::Test {
protected:
    KeyFieldFixture()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
    {
        // The replacement applies to the whole process. It happens in the constructor's body, when
        // m_keyring already exists, and is undone in the destructor's body, before m_keyring is
        // destroyed, so the stores never hold a pointer to a dead keyring.
        providers::keys::APIKeyring::replaceForTests(&m_keyring);
        qunsetenv(kKeyFieldVariable);
    }
    ~KeyFieldFixture() override
    {
        providers::keys::APIKeyring::replaceForTests(nullptr);
        // Tests set the variable with qputenv() and leave it set; clearing it here keeps one
        // test's key out of the next.
        qunsetenv(kKeyFieldVariable);
    }

    // Builds an equal store on each call, with a keyring account, one environment variable and one
    // key file in the temporary home. The file need not exist, and in most tests it does not.
    APIKeyStore store() const
    {
        return APIKeyStore{QStringLiteral("fieldtest"),
                           {QString::fromLatin1(kKeyFieldVariable)},
                           {m_home.file(QStringLiteral("key.txt"))},
                           {}};
    }
    // The second argument is the id given to a key that was stored without one, which is why
    // "fieldtest.default" turns up in the saved lists below.
    ProviderKeyAccounts accounts(int maxAccounts = 8) const
    {
        return ProviderKeyAccounts{store(), QStringLiteral("fieldtest.default"), maxAccounts};
    }

    // Returns the keyring entry exactly as stored: the bare key for a plain one, JSON text for a
    // list. No entry gives nullopt, which the tests tell apart from an empty text.
    std::optional<QString> saved()
    {
        const system::SecretRead read = QCoro::waitFor(
            m_keyring.readSecret(APIKeyStore::kService, QStringLiteral("fieldtest")));
        return read.secret ? std::optional<QString>(QString::fromUtf8(*read.secret)) : std::nullopt;
    }
    void saveRaw(const QString& text)
    {
        // An ASSERT that fails here leaves only this helper, not the test that called it.
        ASSERT_TRUE(QCoro::waitFor(APIKeyStore::save(text, QStringLiteral("fieldtest"))));
    }

    // Every field built by these helpers reports to the same m_changes, so a test can check that a
    // success is reported and a failure is not.
    std::unique_ptr<APIKeyField>
    keyField(ProviderConnectionState state = ProviderConnectionState::ok())
    {
        return std::make_unique<APIKeyField>(core::ToolID::Kimi, store(), state, std::nullopt,
                                             [this] { ++m_changes; });
    }

    std::unique_ptr<ProviderKeyAccountsField> listField(bool alwaysLabelled = false,
                                                        int maxAccounts = 8)
    {
        ProviderKeyAccountsField::Config config;
        config.config = accounts(maxAccounts);
        config.keyPlaceholder = QStringLiteral("Paste a key");
        config.firstAccountName = QStringLiteral("Main");
        config.secondAccountName = QStringLiteral("Agent 2");
        config.addAnotherTitle = QStringLiteral("Add another key");
        config.alwaysLabelled = alwaysLabelled;
        config.onChange = [this] { ++m_changes; };
        auto field = std::make_unique<ProviderKeyAccountsField>(std::move(config));
        // The list arrives from the keyring after construction. Without settling, the tests would
        // see the field still loading and its accounts empty.
        settleKeyFields();
        return field;
    }

    // The order of construction counts twice here: m_preferences takes its path from m_home, and
    // m_keyring keeps its time by m_clock, so both of these come first.
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    system::MemorySecretStore m_keyring{m_clock};
    int m_changes = 0;
};

// Where the key comes from, keyring × environment × key file.
struct KeySourceCase {
    const char* name;
    bool savedKey;
    bool environmentKey;
    bool fileKey;
    KeyFieldStatus status;
    const char* text;
};

// All eight combinations of the three sources. A key file counts as the environment, alone or
// together with the variable, and a saved key over either of them reads as an override rather than
// as merely saved.
const KeySourceCase kKeySourceCases[] = {
    {"Nothing", false, false, false, KeyFieldStatus::notSet, "No API key set."},
    {"EnvironmentOnly", false, true, false, KeyFieldStatus::fromEnvironment,
     "Using key from your environment"},
    {"FileOnly", false, false, true, KeyFieldStatus::fromEnvironment,
     "Using key from your environment"},
    {"EnvironmentAndFile", false, true, true, KeyFieldStatus::fromEnvironment,
     "Using key from your environment"},
    {"SavedOnly", true, false, false, KeyFieldStatus::saved, "API key saved"},
    {"SavedOverEnvironment", true, true, false, KeyFieldStatus::overrideActive,
     "Custom key (overrides environment)"},
    {"SavedOverFile", true, false, true, KeyFieldStatus::overrideActive,
     "Custom key (overrides environment)"},
    {"SavedOverBoth", true, true, true, KeyFieldStatus::overrideActive,
     "Custom key (overrides environment)"},
};

class KeySourceTest : public KeyFieldFixture,
                      public ::quillmere::testing::TableRow<KeySourceCase> {};

TABLE_TEST_P(KeySourceTest, TheFieldSaysWhereTheKeyComesFrom)
{
    const KeySourceCase& c = GetParam();
    // The sources are filled before the field is built, because its status is read straight after
    // construction.
    if (c.savedKey) {
        saveRaw(QStringLiteral("sk-saved"));
    }
    if (c.environmentKey) {
        qputenv(kKeyFieldVariable, "sk-env");
    }
    if (c.fileKey) {
        m_home.write(QStringLiteral("key.txt"), "sk-file\n");
    }
    const std::unique_ptr<APIKeyField> field = keyField();
    EXPECT_EQ(field->status(), c.status);
    EXPECT_EQ(field->statusText(), QString::fromUtf8(c.text));
    // The entry is open at the start only if there is no key at all; with a key from any source it
    // has to be opened on purpose.
    EXPECT_EQ(field->showsEntry(), c.status == KeyFieldStatus::notSet);
}

INSTANTIATE_TABLE(Cases, KeySourceTest, kKeySourceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KeyFieldFixture, SaveStoresTheTrimmedKeyAndClosesTheEntry)
{
    const std::unique_ptr<APIKeyField> field = keyField();
    // Blank text counts as nothing typed, so spaces alone leave Save disabled.
    field->input()->setText(QStringLiteral("   "));
    EXPECT_FALSE(field->saveButton()->isEnabled());
    field->input()->setText(QStringLiteral("  sk-new \n"));
    EXPECT_TRUE(field->saveButton()->isEnabled());
    QCoro::waitFor(field->save());
    EXPECT_EQ(saved(), QStringLiteral("sk-new"));
    EXPECT_EQ(field->statusText(), QStringLiteral("API key saved"));
    EXPECT_FALSE(field->showsEntry());
    // The typed key is cleared once it is stored, so it does not linger in the closed entry.
    EXPECT_EQ(field->input()->text(), QString());
    EXPECT_EQ(m_changes, 1);
}

TEST_F(KeyFieldFixture, AFailedKeyringWriteIsShownAndTheTypedKeyKept)
{
    m_keyring.failWith(QStringLiteral("The keyring is locked."));
    const std::unique_ptr<APIKeyField> field = keyField();
    field->input()->setText(QStringLiteral("sk-typed"));
    QCoro::waitFor(field->save());
    EXPECT_EQ(field->errorText(), kKeyringWriteFailed);
    // The text is kept so that the user can try again without pasting it a second time.
    EXPECT_EQ(field->input()->text(), QStringLiteral("sk-typed"));
    EXPECT_EQ(field->statusText(), QStringLiteral("No API key set."));
    EXPECT_EQ(m_changes, 0);
}

TEST_F(KeyFieldFixture, AFailedRemovalSaysTheKeyWasNotRemoved)
{
    saveRaw(QStringLiteral("sk-saved"));
    const std::unique_ptr<APIKeyField> field = keyField();
    // Set only now, so that the field has first read the saved key and it is the removal alone
    // that fails.
    m_keyring.failWith(QStringLiteral("The keyring is locked."));
    QCoro::waitFor(field->remove());
    EXPECT_EQ(field->errorText(), QStringLiteral("Couldn't remove the key from the keyring."));
    EXPECT_EQ(m_changes, 0);
}

TEST_F(KeyFieldFixture, RemovingTheSavedKeyLetsTheEnvironmentKeyShowAgain)
{
    qputenv(kKeyFieldVariable, "sk-env");
    saveRaw(QStringLiteral("sk-saved"));
    const std::unique_ptr<APIKeyField> field = keyField();
    // With both keys present the saved one hides the other. Deleting it takes the status from
    // overrideActive back to fromEnvironment, not to notSet.
    QCoro::waitFor(field->remove());
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(field->status(), KeyFieldStatus::fromEnvironment);
    EXPECT_EQ(m_changes, 1);
}

TEST_F(KeyFieldFixture, OverrideOpensTheEntryAndCancelClosesItWithoutSaving)
{
    qputenv(kKeyFieldVariable, "sk-env");
    const std::unique_ptr<APIKeyField> field = keyField();
    EXPECT_FALSE(field->showsEntry());
    // The same call opens and closes the entry, so the second one acts as Cancel and must leave
    // the keyring untouched.
    field->toggleOverride();
    EXPECT_TRUE(field->showsEntry());
    field->toggleOverride();
    EXPECT_FALSE(field->showsEntry());
    EXPECT_EQ(saved(), std::nullopt);
}

TEST_F(KeyFieldFixture, ARefusedSavedKeyReadsKeyNotAccepted)
{
    saveRaw(QStringLiteral("sk-saved"));
    // The key is saved, yet the provider's last answer takes precedence in the text: a refused key
    // must not read "API key saved".
    const std::unique_ptr<APIKeyField> field =
        keyField(ProviderConnectionState::invalidKey(QStringLiteral("refused")));
    EXPECT_EQ(field->statusText(), QStringLiteral("Key not accepted"));
}

TEST_F(KeyFieldFixture, TheEyeShowsTheTypedKeyWithoutLosingIt)
{
    const std::unique_ptr<APIKeyField> field = keyField();
    field->input()->setText(QStringLiteral("sk-typed"));
    EXPECT_EQ(field->input()->echoMode(), QLineEdit::Password);
    field->toggleReveal();
    EXPECT_EQ(field->input()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field->input()->text(), QStringLiteral("sk-typed"));
}

// Until the keyring answers, the field shows a small turning spinner beside its caption.
TEST_F(KeyFieldFixture, LoadingShowsASpinnerUntilTheAccountsArrive)
{
    // Built by hand rather than with listField(), which settles before returning and would skip
    // the loading state that is tested here.
    ProviderKeyAccountsField::Config config;
    config.config = accounts(8);
    config.keyPlaceholder = QStringLiteral("Paste a key");
    ProviderKeyAccountsField field(std::move(config));
    EXPECT_NE(field.findChild<kit::ProgressSpinner*>(), nullptr);
    EXPECT_EQ(field.findChild<QProgressBar*>(), nullptr);
    settleKeyFields();
    // findChild() also finds hidden widgets, so this requires the spinner to be deleted and not
    // just hidden.
    EXPECT_EQ(field.findChild<kit::ProgressSpinner*>(), nullptr);
}

TEST_F(KeyFieldFixture, AddingASecondKeyNamesTheFirstMainAtOnce)
{
    saveRaw(QStringLiteral("sk-one"));
    const std::unique_ptr<ProviderKeyAccountsField> field = listField();
    ASSERT_EQ(field->accounts().size(), 1);
    // Starting to add is enough to rewrite the plain "sk-one" as a list of one, with the default
    // id and the name "Main", before any second key is typed. The stored text is compared exactly,
    // including the order id, key, label.
    field->startAdding();
    settleKeyFields();
    EXPECT_EQ(field->newLabel(), QStringLiteral("Agent 2"));
    EXPECT_EQ(saved(),
              QStringLiteral(R"([{"id":"fieldtest.default","key":"sk-one","label":"Main"}])"));
    // Cancelling drops the new entry only; the name given to the first key remains.
    field->cancel();
    EXPECT_EQ(field->accounts().front().label, QStringLiteral("Main"));
}

TEST_F(KeyFieldFixture, AddThenRemoveGoesBackToThePlainForm)
{
    saveRaw(QStringLiteral("sk-one"));
    const std::unique_ptr<ProviderKeyAccountsField> field = listField();
    field->startAdding();
    // Both values carry spaces at their ends to show that the name and the key are trimmed before
    // they are stored.
    field->setNewEntry(QStringLiteral(" Agent 2 "), QStringLiteral(" sk-two "));
    field->add();
    settleKeyFields();
    ASSERT_EQ(field->accounts().size(), 2);
    EXPECT_EQ(field->accounts().at(1).label, QStringLiteral("Agent 2"));
    EXPECT_EQ(field->accounts().at(1).key, QStringLiteral("sk-two"));
    EXPECT_FALSE(field->isAdding());
    // A removal that leaves one account stores its key as bare text again, without an id or the
    // "Main" label, so saved() gives "sk-one" and not a list.
    field->removeAccount(field->accounts().at(1).id);
    settleKeyFields();
    EXPECT_EQ(saved(), QStringLiteral("sk-one"));
    EXPECT_TRUE(field->isIdle());
}

TEST_F(KeyFieldFixture, TwoQuickRemovalsAreStoredInOrder)
{
    saveRaw(
        QStringLiteral(R"([{"id":"A","label":"a","key":"k1"},{"id":"B","label":"b","key":"k2"},)"
                       R"({"id":"C","label":"c","key":"k3"}])"));
    const std::unique_ptr<ProviderKeyAccountsField> field = listField();
    ASSERT_EQ(field->accounts().size(), 3);
    // No events are run between the two calls. The second removal must build on the result of the
    // first: starting from the loaded list of three, it would store A again. In order, A, B and C
    // become B and C, then C alone, stored as the bare "k3".
    field->removeAccount(QStringLiteral("A"));
    field->removeAccount(QStringLiteral("B"));
    settleKeyFields();
    EXPECT_EQ(saved(), QStringLiteral("k3"));
}

// A lone key from the environment is listed as the list's first key: adding a second one
// stores it under the first name at once, so it stays listed once a saved list wins.
TEST_F(KeyFieldFixture, AddingASecondKeyStoresTheEnvironmentKeyAsMain)
{
    qputenv(kKeyFieldVariable, "sk-env");
    const std::unique_ptr<ProviderKeyAccountsField> field = listField();
    ASSERT_EQ(field->accounts().size(), 1);
    // A key that comes only from the environment is listed as connected, just like a saved one.
    EXPECT_EQ(field->statusOf(field->accounts().front()).text, QStringLiteral("Connected"));
    field->startAdding();
    settleKeyFields();
    EXPECT_EQ(saved(),
              QStringLiteral(R"([{"id":"fieldtest.default","key":"sk-env","label":"Main"}])"));
    EXPECT_EQ(field->newLabel(), QStringLiteral("Agent 2"));
    field->setNewEntry(field->newLabel(), QStringLiteral("sk-two"));
    field->add();
    settleKeyFields();
    ASSERT_EQ(field->accounts().size(), 2);
    EXPECT_EQ(field->accounts().at(0).key, QStringLiteral("sk-env"));
    EXPECT_EQ(field->accounts().at(0).label, QStringLiteral("Main"));
    EXPECT_EQ(field->accounts().at(1).key, QStringLiteral("sk-two"));
    EXPECT_EQ(field->accounts().at(1).label, QStringLiteral("Agent 2"));
    // Only the start of the text is compared, because the id of the second account is generated by
    // the field and not known here.
    EXPECT_TRUE(saved()->startsWith(
        QStringLiteral(R"([{"id":"fieldtest.default","key":"sk-env","label":"Main"},{"id":")")));
    // Two saves are reported: the first when the environment's key is stored as "Main", the second
    // when the new key is added.
    EXPECT_EQ(m_changes, 2);
}

// Removing the environment's key deletes nothing that is saved; the reload lists it again.
TEST_F(KeyFieldFixture, RemovingTheEnvironmentKeyListsItAgain)
{
    qputenv(kKeyFieldVariable, "sk-env");
    const std::unique_ptr<ProviderKeyAccountsField> field = listField();
    ASSERT_EQ(field->accounts().size(), 1);
    // The id belongs to the environment's own key, which the field cannot delete. The keyring
    // stays empty, and the reload finds the same key under the same id.
    field->removeAccount(field->accounts().front().id);
    settleKeyFields();
    EXPECT_EQ(saved(), std::nullopt);
    ASSERT_EQ(field->accounts().size(), 1);
    EXPECT_EQ(field->accounts().front().key, QStringLiteral("sk-env"));
    EXPECT_EQ(field->accounts().front().id, QStringLiteral("fieldtest.default"));
    EXPECT_FALSE(field->showsEnvironmentHint());
    EXPECT_EQ(m_changes, 1); // the save succeeded: there was nothing to delete
}

// A name given to the environment's key is kept: the field stores the list as shown when it
// closes, and the stored list wins from then on.
TEST_F(KeyFieldFixture, RenamingTheEnvironmentKeyAndClosingStoresIt)
{
    qputenv(kKeyFieldVariable, "sk-env");
    std::unique_ptr<ProviderKeyAccountsField> field = listField();
    ASSERT_EQ(field->accounts().size(), 1);
    field->rename(field->accounts().front().id, QStringLiteral(" Mine "));
    // Destroying the field is what stands for closing it. The keyring is read only afterwards,
    // when the events still pending have run, and holds the name without its spaces.
    field.reset();
    settleKeyFields();
    EXPECT_EQ(saved(),
              QStringLiteral(R"([{"id":"fieldtest.default","key":"sk-env","label":"Mine"}])"));
}

TEST_F(KeyFieldFixture, AFailedListSaveIsShownAndTheEntryKept)
{
    const std::unique_ptr<ProviderKeyAccountsField> field = listField();
    // Set after listField() has loaded the empty list, so the failure meets the save and not the
    // loading.
    m_keyring.failWith(QStringLiteral("The keyring is locked."));
    // The first key needs no name unless the list is always labelled, so an empty label is
    // accepted here.
    field->setNewEntry(QString(), QStringLiteral("sk-new"));
    field->add();
    settleKeyFields();
    EXPECT_EQ(field->errorText(), kKeyringWriteFailed);
    EXPECT_EQ(m_changes, 0);
    EXPECT_TRUE(field->canSave()); // the typed key is still there to try again
}

TEST_F(KeyFieldFixture, TheAddButtonGoesAtTheMaximum)
{
    saveRaw(
        QStringLiteral(R"([{"id":"A","label":"a","key":"k1"},{"id":"B","label":"b","key":"k2"}])"));
    // The two saved accounts leave room under a maximum of three but reach a maximum of two. Each
    // field is a temporary that is gone at the end of its statement.
    EXPECT_TRUE(listField(false, 3)->showsAddButton());
    EXPECT_FALSE(listField(false, 2)->showsAddButton());
}

TEST_F(KeyFieldFixture, AnAlwaysLabelledListNeedsANameForItsFirstKey)
{
    const std::unique_ptr<ProviderKeyAccountsField> field = listField(true);
    // The same key is typed both times, so the missing name is the only thing that can hold Save
    // back.
    field->setNewEntry(QString(), QStringLiteral("sk-new"));
    EXPECT_FALSE(field->canSave());
    field->setNewEntry(QStringLiteral("Work"), QStringLiteral("sk-new"));
    EXPECT_TRUE(field->canSave());
}

TEST_F(KeyFieldFixture, NamesTypedWithoutReturnAreStoredWhenTheFieldCloses)
{
    saveRaw(
        QStringLiteral(R"([{"id":"A","label":"a","key":"k1"},{"id":"B","label":"b","key":"k2"}])"));
    std::unique_ptr<ProviderKeyAccountsField> field = listField();
    // rename() is given B's new name and the field is then closed with no other action. A must
    // come through unchanged, and the names are stored in the order id, key, label, whatever order
    // they were loaded in.
    field->rename(QStringLiteral("B"), QStringLiteral("bee"));
    field.reset();
    settleKeyFields();
    EXPECT_EQ(saved(),
              QStringLiteral(
                  R"([{"id":"A","key":"k1","label":"a"},{"id":"B","key":"k2","label":"bee"}])"));
}

struct SlugCase {
    const char* name;
    const char* slug;
    bool valid;
};

// An empty slug is valid because the account name is optional. Letters are limited to ASCII, so
// the "é" in "équipe" is refused although it is a letter in Unicode.
const SlugCase kSlugCases[] = {
    {"LettersDigitsAndMarks", "my_team.1-x", true},
    {"Empty", "", true},
    {"SpaceInside", "my team", false},
    {"Slash", "team/1", false},
    {"Accent", "équipe", false},
};

class FireworksSlugTest : public ::quillmere::testing::TableTest<SlugCase> {};

TABLE_TEST_P(FireworksSlugTest, AllowsLettersDigitsDotsDashesAndUnderscores)
{
    EXPECT_EQ(FireworksAccountField::isValidSlug(QString::fromUtf8(GetParam().slug)),
              GetParam().valid);
}

INSTANTIATE_TABLE(Cases, FireworksSlugTest, kSlugCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KeyFieldFixture, ASlugIsStoredTrimmedAndThenOnlyClearIsOffered)
{
    FireworksAccountField field(m_preferences, [this] { ++m_changes; });
    field.slugEntry()->setText(QStringLiteral("  my-team "));
    ASSERT_TRUE(field.saveButton()->isEnabled());
    field.save();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.fireworks.accountSlug")),
              QStringLiteral("my-team"));
    // The entry now matches what is stored, so there is nothing left to save and only Clear is of
    // use.
    EXPECT_FALSE(field.saveButton()->isEnabled());
    EXPECT_FALSE(field.clearButton()->isHidden());
    field.clear();
    // Clearing removes the preference itself instead of storing an empty slug, and is reported as
    // the second change.
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.fireworks.accountSlug")), std::nullopt);
    EXPECT_EQ(m_changes, 2);
}

TEST_F(KeyFieldFixture, AnInvalidSlugIsRefusedWithASentence)
{
    FireworksAccountField field(m_preferences, {});
    field.slugEntry()->setText(QStringLiteral("my team"));
    EXPECT_TRUE(field.showsInvalid());
    EXPECT_FALSE(field.saveButton()->isEnabled());
    // Called directly, past the disabled button, to show that save() checks the slug itself and
    // stores nothing invalid.
    field.save();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.fireworks.accountSlug")), std::nullopt);
}

TEST_F(KeyFieldFixture, AnEnvironmentSlugIsNamedBesideTheTerminalSymbol)
{
    qputenv("FIREWORKS_ACCOUNT_SLUG", " team-a ");
    // Runs when the test ends, including an early end by a failed ASSERT, so the variable does not
    // reach later tests. It is declared before the field and therefore runs after the field is
    // destroyed.
    const auto unset = qScopeGuard([] { qunsetenv("FIREWORKS_ACCOUNT_SLUG"); });
    FireworksAccountField field(m_preferences, {});
    ASSERT_EQ(field.environmentSlug(), QStringLiteral("team-a"));
    const QList<system::SymbolView*> symbols = field.findChildren<system::SymbolView*>();
    ASSERT_EQ(symbols.size(), 1);
    EXPECT_EQ(symbols.front()->name(), QStringLiteral("terminal"));
    EXPECT_FALSE(symbols.front()->isHidden());
    // The entry lies two levels deep, and it is the outer container that is hidden. The test
    // depends on that nesting: another layer around the entry would need one more parentWidget()
    // here.
    EXPECT_TRUE(field.slugEntry()->parentWidget()->parentWidget()->isHidden());
}

// A text reads in one of three ways: as an amount, as invalid, or as neither when it is blank,
// which means that no credit is wanted.
struct CreditTextCase {
    const char* name;
    const char* text;
    std::optional<double> amount;
    bool invalid;
};

// A comma followed by two final digits is taken as the decimal mark, so "200,00" is 200; before a
// later point it groups thousands, so "1,500.50" is 1500.5. The reverse, "1.500,50", is refused
// rather than guessed at. Zero is refused, and so is "1e3", which a general number parser would
// accept as 1000.
const CreditTextCase kCreditTextCases[] = {
    {"Blank", "  ", std::nullopt, false},
    {"Dollars", "$200", 200.0, false},
    {"DecimalComma", "200,00", 200.0, false},
    {"Thousands", "1,500.50", 1500.5, false},
    {"EuropeanRefused", "1.500,50", std::nullopt, true},
    {"Zero", "0", std::nullopt, true},
    {"Exponent", "1e3", std::nullopt, true},
};

class CreditTextTest : public ::quillmere::testing::TableTest<CreditTextCase> {};

TABLE_TEST_P(CreditTextTest, ReadsAnAmountOrRefusesTheText)
{
    const APICreditsField::Reading reading =
        APICreditsField::readAmount(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(reading.amount, GetParam().amount);
    EXPECT_EQ(reading.invalid, GetParam().invalid);
}

INSTANTIATE_TABLE(Cases, CreditTextTest, kCreditTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KeyFieldFixture, EmptyingTheAmountRemovesTheCreditsButKeepsTheDay)
{
    m_preferences.setDouble(QStringLiteral("QM.anthropicapi.creditAmount"), 12.5);
    m_preferences.setInteger(QStringLiteral("QM.anthropicapi.creditRenewalDay"), 9);
    APICreditsField field(core::ToolID::AnthropicAPI, m_preferences, [this] { ++m_changes; });
    EXPECT_EQ(field.amountEntry()->text(), QStringLiteral("12.5"));
    // The field opens on exactly what is stored, so Save stays off until something changes.
    EXPECT_FALSE(field.saveButton()->isEnabled());
    field.amountEntry()->clear();
    ASSERT_TRUE(field.saveButton()->isEnabled());
    // The blank amount is a valid edit that removes the preference. The renewal day of 9 stays,
    // ready for when an amount is entered again.
    field.save();
    EXPECT_EQ(m_preferences.doubleValue(QStringLiteral("QM.anthropicapi.creditAmount")),
              std::nullopt);
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.anthropicapi.creditRenewalDay")), 9);
    EXPECT_EQ(m_changes, 1);
}

struct StoredAmountCase {
    const char* name;
    double stored;
    const char* shown;
};

// Each stored amount opens as its own digits, so opening and saving never changes it.
const StoredAmountCase kStoredAmountCases[] = {
    {"Whole", 200.0, "200"},
    {"Half", 12.5, "12.5"},
    {"Cents", 123456.78, "123456.78"},
    {"JustUnderTheCap", 999999.99, "999999.99"},
    {"RoundHundredThousand", 100000.0, "100000"},
    {"OneCent", 0.01, "0.01"},
};

class StoredAmountTest : public KeyFieldFixture,
                         public ::quillmere::testing::TableRow<StoredAmountCase> {};

TABLE_TEST_P(StoredAmountTest, OpensAsStoredAndSavesUnchanged)
{
    const StoredAmountCase& c = GetParam();
    const QString amountKey = QStringLiteral("QM.openaiapi.creditAmount");
    m_preferences.setDouble(amountKey, c.stored);
    m_preferences.setInteger(QStringLiteral("QM.openaiapi.creditRenewalDay"), 9);
    // No callback is passed, and save() below still has to work without one.
    APICreditsField field(core::ToolID::OpenAIAPI, m_preferences, {});
    EXPECT_EQ(field.amountEntry()->text(), QString::fromUtf8(c.shown));
    EXPECT_FALSE(field.showsInvalid());
    EXPECT_FALSE(field.saveButton()->isEnabled());
    // Index 0 is day 1, so index 9 is day 10. Moving the day from 9 is the only edit, which lets
    // Save run while the amount's text stays as it was opened.
    field.renewalDay()->setCurrentIndex(10 - 1);
    ASSERT_TRUE(field.saveButton()->isEnabled());
    field.save();
    // Saving reads the amount back from its text, and the result has to equal the stored double
    // exactly; a digit lost on opening would show up here.
    EXPECT_EQ(m_preferences.doubleValue(amountKey), c.stored);
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.openaiapi.creditRenewalDay")), 10);
}

INSTANTIATE_TABLE(Cases, StoredAmountTest, kStoredAmountCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A console session field over the test store, reading pastes as Qwen's console does.
class SessionFieldFixture : public KeyFieldFixture {
protected:
    // Builds the field from parts that a provider would supply: its texts, how to word the
    // connected state, and a function that turns a paste into the value to store. The cookie
    // reader belongs to Qwen, so the curl test covers that reader along with the field.
    std::unique_ptr<SessionCredentialField> sessionField()
    {
        SessionCredentialField::Config config;
        config.store = store();
        config.instructions = QStringLiteral("1. Copy it.");
        config.openTitle = QStringLiteral("Open the console");
        config.openUrl = QUrl(QStringLiteral("https://console.example/plan"));
        config.placeholder = QStringLiteral("Paste the Cookie header");
        config.connectedLabel = [](KeyFieldStatus) {
            return SessionCredentialField::Label{QStringLiteral("Console session connected"),
                                                 false};
        };
        config.normalize = [](const QString& pasted) {
            return providers::qwen::QwenConsole::normalizedCookie(pasted);
        };
        config.refusal = QStringLiteral("That doesn't look like a cookie header.");
        config.onChange = [this] { ++m_changes; };
        return std::make_unique<SessionCredentialField>(std::move(config), m_desktop);
    }

    // The field is handed this object on construction, so it belongs to the fixture and outlives
    // the fields that the tests create.
    system::RecordingDesktopServices m_desktop;
};

TEST_F(SessionFieldFixture, APasteWithoutACookieIsRefusedAndNothingIsStored)
{
    // An earlier session is stored first, so the test can show that a refused paste leaves it in
    // place. With a session saved the editor is closed, hence the edit() call before pasting.
    saveRaw(QStringLiteral("a=1"));
    const std::unique_ptr<SessionCredentialField> field = sessionField();
    field->edit();
    field->pasteEntry()->setText(QStringLiteral("just some words"));
    QCoro::waitFor(field->save());
    EXPECT_EQ(field->errorText(), QStringLiteral("That doesn't look like a cookie header."));
    EXPECT_EQ(field->pasteEntry()->text(), QStringLiteral("just some words"));
    EXPECT_EQ(saved(), QStringLiteral("a=1"));
    EXPECT_EQ(m_changes, 0);
}

TEST_F(SessionFieldFixture, ACurlCommandIsStoredAsItsCookieHeaderOnly)
{
    const std::unique_ptr<SessionCredentialField> field = sessionField();
    EXPECT_TRUE(field->showsEditor());
    // The paste holds an address, two headers and an option. Only the value of the Cookie header
    // may be stored, without its name or the rest of the command.
    field->pasteEntry()->setText(QStringLiteral(
        "curl 'https://console.example/x' -H 'Accept: */*' -H 'Cookie: a=1; b=2' --compressed"));
    QCoro::waitFor(field->save());
    EXPECT_EQ(saved(), QStringLiteral("a=1; b=2"));
    EXPECT_FALSE(field->showsEditor());
    EXPECT_EQ(field->connectedText(), QStringLiteral("Console session connected"));
    EXPECT_EQ(m_changes, 1);
}

TEST_F(SessionFieldFixture, AFailedSaveKeepsThePasteAndSaysSo)
{
    m_keyring.failWith(QStringLiteral("locked"));
    const std::unique_ptr<SessionCredentialField> field = sessionField();
    field->pasteEntry()->setText(QStringLiteral("a=1"));
    QCoro::waitFor(field->save());
    EXPECT_EQ(field->errorText(), SessionCredentialField::kSaveFailed);
    // The paste is readable, so the failure lies with the keyring alone, and the text stays for
    // another attempt.
    EXPECT_EQ(field->pasteEntry()->text(), QStringLiteral("a=1"));
}

TEST_F(SessionFieldFixture, RemovingWithAnEnvironmentSessionOffersOverride)
{
    qputenv(kKeyFieldVariable, "env=1");
    saveRaw(QStringLiteral("a=1"));
    const std::unique_ptr<SessionCredentialField> field = sessionField();
    EXPECT_EQ(field->status(), KeyFieldStatus::overrideActive);
    // Removal deletes the saved session only. The one in the environment takes over, so the field
    // still counts as connected and keeps its editor closed.
    QCoro::waitFor(field->remove());
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(field->status(), KeyFieldStatus::fromEnvironment);
    EXPECT_FALSE(field->showsEditor());
}

// Each field with something stored, and a button it shows beside "Remove".
enum class StoredField { key, keyList, session };

struct RemoveTintCase {
    const char* name;
    StoredField field;
    const char* other;
};

// The second button differs because the list has no "Replace": there a new key is added beside the
// old one.
const RemoveTintCase kRemoveTintCases[] = {
    {"KeyField", StoredField::key, "Replace"},
    {"KeyList", StoredField::keyList, "Add another key"},
    {"SessionField", StoredField::session, "Replace"},
};

class RemoveTintTest : public SessionFieldFixture,
                       public ::quillmere::testing::TableRow<RemoveTintCase> {
protected:
    std::unique_ptr<QWidget> storedField(StoredField field)
    {
        switch (field) {
        case StoredField::key:
            return keyField();
        case StoredField::keyList:
            return listField();
        case StoredField::session:
            return sessionField();
        }
        // Not reached for the three values above; it gives the function a result if the enum is
        // ever handed a value outside them.
        return nullptr;
    }
};

// Removing what is stored is the field's one destructive action: only that button reads red.
TABLE_TEST_P(RemoveTintTest, OnlyRemoveReadsRed)
{
    const RemoveTintCase& c = GetParam();
    // One saved text serves all three, since each field reads the same store. It must be there
    // before the field is built, or no Remove button would show.
    saveRaw(QStringLiteral("a=1"));
    const std::unique_ptr<QWidget> field = storedField(c.field);
    // Lets any pending events of the field run, so its buttons are in their final state before
    // they are read.
    settleKeyFields();
    const QStringList shown = testing::shownButtonTexts(*field);
    ASSERT_TRUE(shown.contains(QStringLiteral("Remove"))) << shown.join(u'|').toStdString();
    ASSERT_TRUE(shown.contains(QString::fromUtf8(c.other))) << shown.join(u'|').toStdString();
    // The list must hold exactly one entry, so a second red button fails the test just as a
    // missing one does.
    EXPECT_EQ(testing::redButtonTexts(*field), QStringList{QStringLiteral("Remove")});
}

INSTANTIATE_TABLE(Cases, RemoveTintTest, kRemoveTintCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct RemoveLookCase {
    const char* name;
    bool enabled;
    bool readsRed;
};

// A Remove that cannot be pressed (while a sign-in runs, say) does not look as if it could.
const RemoveLookCase kRemoveLookCases[] = {
    {"Enabled", true, true},
    {"Disabled", false, false},
};

class RemoveLookTest : public ::quillmere::testing::TableTest<RemoveLookCase> {};

TABLE_TEST_P(RemoveLookTest, OnlyAPressableRemoveIsDrawnRed)
{
    const RemoveLookCase& c = GetParam();
    QWidget holder;
    // The holder is the button's parent and deletes it at the end of the test, so the raw pointer
    // needs no cleanup.
    QPushButton* remove = ProviderPaneParts::destructiveButton(QStringLiteral("Remove"), &holder);
    remove->setEnabled(c.enabled);
    // The button is in no layout and is never shown, so it needs a size of its own for grab() to
    // have something to paint.
    remove->resize(80, 24);
    const QImage image = remove->grab().toImage();
    const QColor red = ProviderPaneParts::red();
    int redPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Accepts the pane's red and somewhat lighter shades of it, as the edges of drawn text
            // blend with the background. Measuring from red() keeps the limits in step if its
            // green or blue changes.
            if (pixel.red() > 200 && pixel.green() < red.green() + 60 &&
                pixel.blue() < red.blue() + 60) {
                ++redPixels;
            }
        }
    }
    // Any red pixel at all counts as reading red, so a disabled button must have none; the count
    // is printed when the check fails.
    EXPECT_EQ(redPixels > 0, c.readsRed) << redPixels;
}

INSTANTIATE_TABLE(Cases, RemoveLookTest, kRemoveLookCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
