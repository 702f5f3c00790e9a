/*
 * Drives the real edit dialog with no user at hand. A zero-delay timer is queued first, and when
 * the dialog's modal event loop starts, the timer's callback finds the dialog, notes its title and
 * accepts it, which lets the blocked call return the edited configuration. The tests then check
 * the title for several widget kinds and which tool the returned JSON names, depending on what was
 * stored and what the payload lists.
 */
#include "widgets/extension/WidgetEditDialog.h"

#include "support/TableTest.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::widgets::extension {
namespace {

// Opens the dialog for `kind` on `current` and presses OK as soon as it shows; `title` receives
// the dialog's window title.
std::optional<QJsonObject> editAndAccept(WidgetKind kind, const QJsonObject& current,
                                         const WidgetPayload& payload, QString* title = nullptr)
{
    // The timer has to be queued before the call below, because that call returns only after the
    // dialog is closed and the callback runs inside the dialog's own event loop.
    QTimer::singleShot(0, [title] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (title) {
                *title = dialog->windowTitle();
            }
            // The title is read before this, while the dialog is sure to be open.
            dialog->accept();
        }
    });
    return editWidgetConfiguration(nullptr, kind, current, payload);
}

struct TitleCase {
    const char* name;
    WidgetKind kind;
    const char* title;
};

const TitleCase kTitleCases[] = {
    {"Focus", WidgetKind::Focus, "Focus Tool"},
    {"Sparkline", WidgetKind::Sparkline, "Sparkline Tool"},
    {"Dashboard", WidgetKind::Dashboard, "Dashboard Tool"},
    {"AccountsLimit", WidgetKind::AccountsLimit, "Accounts by Limit"},
};

class WidgetEditDialogTitleTest : public ::quillmere::testing::TableTest<TitleCase> {};

TABLE_TEST_P(WidgetEditDialogTitleTest, TheEditorIsHeadedByTheWidgetsOwnTitle)
{
    const TitleCase& c = GetParam();
    QString title;
    // The configuration is empty here, so the heading can come only from the kind.
    ASSERT_TRUE(editAndAccept(c.kind, {}, payloadOf({record(QStringLiteral("codex"))}), &title));
    EXPECT_EQ(title, QString::fromLatin1(c.title));
}

INSTANTIATE_TABLE(Kinds, WidgetEditDialogTitleTest, kTitleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WidgetEditDialogTest, AStoredToolMissingFromThePayloadSurvivesOk)
{
    // Claude's reading has not been published yet; only Codex is listed.
    const WidgetPayload payload = payloadOf({record(QStringLiteral("codex"))});
    // The stored tool is not among the payload's tools, so a picker filled from the payload alone
    // would have no row for it and OK would replace the choice with "codex".
    const std::optional<QJsonObject> edited = editAndAccept(
        WidgetKind::Focus, {{QStringLiteral("tool"), QStringLiteral("claude")}}, payload);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->value(QStringLiteral("tool")).toString(), QStringLiteral("claude"));
}

TEST(WidgetEditDialogTest, AListedStoredToolStaysChosen)
{
    const WidgetPayload payload =
        payloadOf({record(QStringLiteral("claude")), record(QStringLiteral("codex"))});
    // The stored tool is the second one listed, so falling back to the first entry would give
    // "claude" and fail.
    const std::optional<QJsonObject> edited = editAndAccept(
        WidgetKind::Sparkline, {{QStringLiteral("tool"), QStringLiteral("codex")}}, payload);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->value(QStringLiteral("tool")).toString(), QStringLiteral("codex"));
}

TEST(WidgetEditDialogTest, NothingStoredStartsAtHighestUsage)
{
    // Codex is listed, yet the untouched dialog answers "highest": a listed tool is not taken as
    // the default.
    const std::optional<QJsonObject> edited =
        editAndAccept(WidgetKind::Dashboard, {}, payloadOf({record(QStringLiteral("codex"))}));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->value(QStringLiteral("tool")).toString(), QStringLiteral("highest"));
}

} // namespace
} // namespace quillmere::widgets::extension
