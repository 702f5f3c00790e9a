#include "widgets/extension/WidgetEditDialog.h"

#include "widgets/extension/ExtensionFixtures.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::widgets::extension {
namespace {

// Opens the dialog for `kind` on `current` and presses OK as soon as it shows.
std::optional<QJsonObject> editAndAccept(WidgetKind kind, const QJsonObject& current,
                                         const WidgetPayload& payload)
{
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->accept();
        }
    });
    return editWidgetConfiguration(nullptr, kind, current, payload);
}

TEST(WidgetEditDialogTest, AStoredToolMissingFromThePayloadSurvivesOk)
{
    // Claude's reading has not been published yet; only Codex is listed.
    const WidgetPayload payload = payloadOf({record(QStringLiteral("codex"))});
    const std::optional<QJsonObject> edited = editAndAccept(
        WidgetKind::Focus, {{QStringLiteral("tool"), QStringLiteral("claude")}}, payload);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->value(QStringLiteral("tool")).toString(), QStringLiteral("claude"));
}

TEST(WidgetEditDialogTest, AListedStoredToolStaysChosen)
{
    const WidgetPayload payload =
        payloadOf({record(QStringLiteral("claude")), record(QStringLiteral("codex"))});
    const std::optional<QJsonObject> edited = editAndAccept(
        WidgetKind::Sparkline, {{QStringLiteral("tool"), QStringLiteral("codex")}}, payload);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->value(QStringLiteral("tool")).toString(), QStringLiteral("codex"));
}

TEST(WidgetEditDialogTest, NothingStoredStartsAtHighestUsage)
{
    const std::optional<QJsonObject> edited =
        editAndAccept(WidgetKind::Dashboard, {}, payloadOf({record(QStringLiteral("codex"))}));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->value(QStringLiteral("tool")).toString(), QStringLiteral("highest"));
}

} // namespace
} // namespace quillmere::widgets::extension
