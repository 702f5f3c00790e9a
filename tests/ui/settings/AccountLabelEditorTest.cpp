/*
 * Checks account labels at three levels: the rules as plain functions, the editor that applies
 * them, and the account row with its tag and remove buttons. In the editor, text first goes into
 * drafts, where it is upper-cased and cut; save() then checks the characters and the labels in
 * use, and writes to the preferences only if both pass. The fixture's home holds two Claude
 * accounts and one Codex account, whose default labels CL1, CL2 and CX1 count as taken although
 * nothing is stored for them.
 */
#include "ui/settings/accounts/AccountLabelEditor.h"

#include "SettingsViewFixture.h"
#include "accounts/AccountPreferences.h"
#include "support/TableTest.h"
#include "system/Symbols.h"
#include "ui/settings/accounts/MultiAccountRow.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

namespace Rules = AccountLabelRules;

struct TypingCase {
    const char* name;
    const char* typed;
    const char* shown;
};

// Upper-casing comes before the cut to four characters, because it can lengthen the text: a sharp
// s becomes "SS". "ab" plus sharp s gives "ABSS", which just fits, while "abc" plus sharp s gives
// "ABCSS" and is cut to "ABCS". Cutting first would let five characters through. A space survives
// typing and is refused only on save.
const TypingCase kTypingCases[] = {
    {"UpperCased", "cx3", "CX3"},
    {"FifthCharacterDropped", "abcde", "ABCD"},
    {"SharpSLengthensBeforeTheCut", "ab\xc3\x9f", "ABSS"},
    {"SharpSCutAfterUpperCasing", "abc\xc3\x9f", "ABCS"},
    {"SpacesStayUntilSave", "a b", "A B"},
};

class LabelTypingTest : public ::quillmere::testing::TableTest<TypingCase> {};

TABLE_TEST_P(LabelTypingTest, UpperCasesAndCuts)
{
    EXPECT_EQ(Rules::labelDraft(QString::fromUtf8(GetParam().typed)),
              QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TABLE(Cases, LabelTypingTest, kTypingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class AccountLabelEditorTest : public testing::SettingsViewFixture {
protected:
    // The folders are written in the constructor, before a test body can call model(), so its
    // accounts include all three. ".claude-work" is the second Claude account and gets the default
    // label CL2.
    AccountLabelEditorTest()
    {
        m_home.write(QStringLiteral(".claude/settings.json"), "{}");
        m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
        m_home.write(QStringLiteral(".codex/auth.json"), "{}");
    }

    // Looks the account up anew on each call, since a reference kept across a rebuild could
    // dangle.
    const accounts::AppAccount& work() { return model().accountDiscovery().claudeAccounts().at(1); }

    // Fills the editor with the title and label now in effect, which are the defaults when nothing
    // is stored. No parent widget is passed, so Qt's parent ownership won't delete the editor.
    // QPointer doesn't own it either; it only turns null once the editor is destroyed.
    QPointer<AccountLabelEditor> editorFor(const accounts::AppAccount& account)
    {
        return new AccountLabelEditor(model(),
                                      {account.id, m_accountPreferences.accountTitle(account),
                                       m_accountPreferences.shortLabel(account), false});
    }
};

struct SaveCase {
    const char* name;
    const char* label;
    const char* refusal; // nullptr: stored
};

// Labels are unique across tools and regardless of case: "cx1" becomes CX1 and meets the Codex
// account's default. Only ASCII letters and digits pass, so an accented E is refused although it
// is a letter. That string is split in two because a hex escape takes every hex digit after it,
// and the C of "CL" would be read as part of the escape.
const SaveCase kSaveCases[] = {
    {"Letters", "wrk", nullptr},
    {"Space", "AB 1", "Letters and numbers only."},
    {"Hyphen", "AB-1", "Letters and numbers only."},
    {"NonAsciiLetter",
     "\xc3\x89"
     "CL",
     "Letters and numbers only."},
    {"DefaultOfTheCodexAccount", "cx1", "CX1 is already in use."},
    {"DefaultOfThePrimaryAccount", "CL1", "CL1 is already in use."},
};

class LabelSaveTest : public AccountLabelEditorTest,
                      public ::quillmere::testing::TableRow<SaveCase> {};

TABLE_TEST_P(LabelSaveTest, StoresOrRefuses)
{
    const SaveCase& c = GetParam();
    QPointer<AccountLabelEditor> editor = editorFor(work());
    // The name is valid in each row, so finding it unstored after a refusal shows that save()
    // writes both values or neither.
    editor->setDraftName(QStringLiteral("Team B"));
    editor->setDraftLabel(QString::fromUtf8(c.label));
    const bool saved = editor->save();
    if (c.refusal) {
        EXPECT_FALSE(saved);
        EXPECT_EQ(editor->validationError(), QString::fromUtf8(c.refusal));
        EXPECT_EQ(m_accountPreferences.customLabel(work().id), std::nullopt);
        EXPECT_EQ(m_accountPreferences.displayName(work().id), std::nullopt);
        // After a refusal the editor is still there and belongs to the test.
        delete editor;
    } else {
        EXPECT_TRUE(saved);
        EXPECT_EQ(m_accountPreferences.customLabel(work().id),
                  QString::fromUtf8(c.label).toUpper());
        EXPECT_EQ(m_accountPreferences.displayName(work().id), QStringLiteral("Team B"));
    }
}

INSTANTIATE_TABLE(Cases, LabelSaveTest, kSaveCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A label left at its default isn't stored as a custom one; storing "CL2" would freeze it even if
// the default later changed. Other edits, here the tag colour, are still saved.
TEST_F(AccountLabelEditorTest, SavingTheUnchangedDefaultKeepsFollowingIt)
{
    QPointer<AccountLabelEditor> editor = editorFor(work());
    EXPECT_EQ(editor->draftLabel(), QStringLiteral("CL2"));
    editor->setDraftTag(accounts::AccountTagColor::Teal);
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(m_accountPreferences.customLabel(work().id), std::nullopt);
    EXPECT_EQ(m_accountPreferences.tagColor(work().id), accounts::AccountTagColor::Teal);
}

TEST_F(AccountLabelEditorTest, SaveNeedsThreeOrFourCharactersAndTypingClearsTheRefusal)
{
    QPointer<AccountLabelEditor> editor = editorFor(work());
    editor->setDraftLabel(QStringLiteral("ab"));
    EXPECT_FALSE(editor->canSave());
    // canSave() looks at the length only: "a-b" has three characters and passes, and save() then
    // refuses the hyphen.
    editor->setDraftLabel(QStringLiteral("a-b"));
    EXPECT_TRUE(editor->canSave());
    EXPECT_FALSE(editor->save());
    // Names are cut at 24 characters. Editing the name leaves the refusal standing, because it
    // concerns the label; setting the label clears it, even with the same text.
    editor->setDraftName(QStringLiteral("a name that is much longer than twenty-four"));
    EXPECT_EQ(editor->draftName(), QStringLiteral("a name that is much long"));
    EXPECT_TRUE(editor->validationError().has_value());
    editor->setDraftLabel(QStringLiteral("a-b"));
    EXPECT_EQ(editor->validationError(), std::nullopt);
    delete editor;
}

TEST_F(AccountLabelEditorTest, ResetNeedsACustomLabelAndDropsTheDrafts)
{
    m_accountPreferences.setDisplayName(QStringLiteral("Team"), work().id);
    QPointer<AccountLabelEditor> editor = editorFor(work());
    // A stored display name alone gives nothing to reset; only a custom label does.
    EXPECT_FALSE(editor->canReset());
    delete editor;
    m_accountPreferences.setCustomLabel(QStringLiteral("WRK"), work().id);
    // Assigning to a QPointer doesn't delete the old widget, so the first editor had to be deleted
    // by hand.
    editor = editorFor(work());
    EXPECT_TRUE(editor->canReset());
    editor->setDraftName(QStringLiteral("Other"));
    // Reset removes the stored label and discards the drafts: "Other" is never written, and the
    // earlier name "Team" stays.
    editor->resetToDefault();
    EXPECT_EQ(m_accountPreferences.customLabel(work().id), std::nullopt);
    EXPECT_EQ(m_accountPreferences.displayName(work().id), QStringLiteral("Team"));
}

struct RemoteCase {
    const char* name;
    const char* label;
    const char* refusal;
};

const RemoteCase kRemoteCases[] = {
    {"KeepsItsOwnLabel", "MAC1", nullptr},
    {"NewLabel", "NEW", nullptr},
    {"LocalLabelInAnyCase", "cl2", "CL2 is already in use."},
    {"AnotherComputersLabel", "mac2", "MAC2 is already in use."},
    {"Punctuation", "M-1", "Letters and numbers only."},
};

class RemoteLabelTest : public ::quillmere::testing::TableTest<RemoteCase> {};

TABLE_TEST_P(RemoteLabelTest, ChecksCharactersThenChangedLabels)
{
    // The arguments are the typed label, the label the remote account has now, and the labels
    // taken elsewhere. MAC1 isn't on the taken list, so keeping it is no clash. "cl2" matches CL2
    // whatever its case, and the message shows the upper-case form.
    const std::optional<QString> refusal = Rules::remoteRefusal(
        QString::fromUtf8(GetParam().label), QStringLiteral("MAC1"),
        {QStringLiteral("CL1"), QStringLiteral("CL2"), QStringLiteral("MAC2")});
    // A null refusal is turned into std::nullopt explicitly; fromUtf8(nullptr) would give an
    // optional that holds a null string, which doesn't equal std::nullopt.
    EXPECT_EQ(refusal, GetParam().refusal
                           ? std::optional<QString>(QString::fromUtf8(GetParam().refusal))
                           : std::nullopt);
}

INSTANTIATE_TABLE(Cases, RemoteLabelTest, kRemoteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AccountLabelEditorTest, MultiAccountRowButtonsAndTooltips)
{
    m_home.write(QStringLiteral("chosen/.claude-team/settings.json"), "{}");
    // This writes to the preferences directly instead of going through the add action, so the
    // account list has to be rebuilt by hand.
    m_accountPreferences.addManualDirectory(m_home.file(QStringLiteral("chosen/.claude-team")),
                                            accounts::AccountKind::Claude);
    model().rebuildAccounts();
    const QList<accounts::AppAccount> claude = model().accountDiscovery().claudeAccounts();
    ASSERT_EQ(claude.size(), 3);
    // The row lives only inside the lambda, so the tooltip is returned as a string rather than as
    // a pointer to the button.
    const auto removeTip = [this](const accounts::AppAccount& account) {
        MultiAccountRow row(model(), account, true, [] {});
        return row.removeButton() ? row.removeButton()->toolTip() : QString();
    };
    EXPECT_EQ(removeTip(claude.at(0)), QString()); // the primary account is never removed
    EXPECT_EQ(removeTip(claude.at(1)),
              QStringLiteral("Don't track this folder (you can add it back below)"));
    EXPECT_EQ(removeTip(claude.at(2)), QStringLiteral("Remove this folder from Quillmere"));
    // Made by hand instead of found by the scan. A Cursor account gets the sign-out wording rather
    // than either of the folder wordings.
    const accounts::AppAccount cursor{QStringLiteral("cursor-a"),
                                      accounts::AccountKind::Cursor,
                                      QString(),
                                      2,
                                      false,
                                      std::nullopt};
    EXPECT_EQ(removeTip(cursor), QStringLiteral("Sign out of this account and remove it"));
    MultiAccountRow quiet(model(), claude.at(1), false, [] {});
    EXPECT_EQ(quiet.tagButton(), nullptr);
    // An empty callback leaves out the remove button but keeps the tag button; the false passed to
    // the row above is what hides the tag button.
    MultiAccountRow noRemove(model(), claude.at(1), true, {});
    EXPECT_NE(noRemove.tagButton(), nullptr);
    EXPECT_EQ(noRemove.removeButton(), nullptr);
}

} // namespace
} // namespace quillmere::ui::settings
