#pragma once

#include "base/Instant.h"
#include "providers/claude/ClaudeMenuBarSlots.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::providers::claude {
class ClaudeUsageViewModel;
struct UsageLimits;
} // namespace quillmere::providers::claude
namespace quillmere::providers::secondary {
class SecondaryClaudeAccountVM;
}

namespace quillmere::ui::settings {

class SettingsView;

// The Claude rows of the provider pane: the menu-bar display options, the extra accounts'
// connections, the Claude switches, the sign-in reminder and the primary account's repair row
// with its deeper-repair question. Rows come and go with the observed state; values live in
// the preferences and the view model. Main thread; the view outlives the section.
class ClaudeSection : public QWidget {
    Q_OBJECT

public:
    ClaudeSection(SettingsView& view, providers::claude::ClaudeUsageViewModel& claude,
                  QWidget* parent = nullptr);

    // The section of the view's Claude view model; null without one.
    static QWidget* make(SettingsView& view);

    // The slots offered for the limits at hand (none: not loaded yet), in offer order.
    static QList<providers::claude::ClaudeMenuBarSlot>
    slotChoices(const std::optional<providers::claude::UsageLimits>& limits, base::Instant now);
    // `choices` with `keeping` appended when it is not among them.
    static QList<providers::claude::ClaudeMenuBarSlot>
    slotOptions(QList<providers::claude::ClaudeMenuBarSlot> choices,
                providers::claude::ClaudeMenuBarSlot keeping);
    static bool slotShowsTimeLeft(providers::claude::ClaudeMenuBarSlot slot);
    // The primary account's model counts with every extra account's added, per model.
    static QMap<QString, qint64>
    modelBreakdown(const providers::claude::ClaudeUsageViewModel& claude,
                   const QList<providers::secondary::SecondaryClaudeAccountVM*>& extras);
    // The time format shown for a stored text; anything unknown reads as "countdown".
    static QString timeFormatShown(const QString& stored);

    // The rows shown now, by their search anchors (tests and search).
    QStringList rowTitles() const;
    // The deeper-repair question while it is up.
    QWidget* deepRepairQuestion() const { return m_question; }
    // Whether the primary account's repair row is shown.
    bool showsRepairRow() const { return m_repairRow != nullptr; }

private:
    void rebuild();
    void followDeepRepair();
    QWidget* displayOptions();
    QWidget* accountConnections();
    QWidget* accountCard(providers::secondary::SecondaryClaudeAccountVM& account);
    QWidget* reminderRow();
    QWidget* repairRow();
    bool offersRepairRow() const;
    // The models editor of the token breakdown, redrawn when the counts change.
    QWidget* breakdownRow();
    void refreshBreakdown();
    bool hasBreakdownModels() const;

    SettingsView& m_view;
    providers::claude::ClaudeUsageViewModel& m_claude;
    QPointer<QWidget> m_rows;
    QWidget* m_repairRow = nullptr;   // inside m_rows
    QPointer<QWidget> m_question;     // a QMessageBox
    QPointer<QWidget> m_breakdownBox; // inside m_rows while token details are shown
    QMap<QString, qint64> m_shownBreakdown;
};

} // namespace quillmere::ui::settings
