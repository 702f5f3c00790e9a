#pragma once

#include "accounts/AppAccount.h"
#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "sync/OtherMacAccounts.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
}
namespace quillmere::providers::claude {
enum class ClaudeMenuBarSlot;
struct UsageLimits;
} // namespace quillmere::providers::claude
namespace quillmere::providers::codex {
struct CodexRateLimits;
}

namespace quillmere::ui::popover {

// The row of account pills above a tool's cards: the combined Claude view, this computer's
// accounts (the primary one and each extra account that has a view model), then the accounts
// other computers report (read only). A tap records the choice in the model's
// selectedAccountID; the row keeps no state and draws nothing with fewer than two pills. It
// draws its pills again, at the clock's time, whenever what they show changes: the readings,
// the selection, the accounts, their labels and colours, and the account Claude Code uses.
// Main thread; the model and the clock outlive the row.
class AccountSwitcherRow : public QWidget {
    Q_OBJECT

public:
    struct Pill {
        enum class Kind { Account, Remote, Aggregate };
        Kind kind = Kind::Account;
        QString id;
        std::optional<accounts::AppAccount> account;
        std::optional<sync::OtherMacAccounts::Account> remote;
    };

    AccountSwitcherRow(app::AppViewModel& model, accounts::AccountKind kind, base::Clock& clock,
                       QWidget* parent = nullptr);

    // The pills of `kind`, in order.
    static QList<Pill> pills(const app::AppViewModel& model, accounts::AccountKind kind);
    // This computer's accounts of `kind` that get a pill.
    static QList<accounts::AppAccount> pillAccounts(const app::AppViewModel& model,
                                                    accounts::AccountKind kind);
    // Grid columns for `count` pills: up to four share a row, then about four rows' worth.
    static int columnCount(int count);
    // Whether a pill is the one the popover shows now.
    static bool isSelected(const app::AppViewModel& model, accounts::AccountKind kind,
                           const Pill& pill);
    // Records the pill as the tool's choice.
    static void choose(app::AppViewModel& model, accounts::AccountKind kind, const Pill& pill);
    // "42%", or "58% left" while "QM.showRemainingPercentage" is on.
    static QString percentText(const app::AppViewModel& model, double percent);
    // The percent text of a local account's pill; "—" for an account without a view model.
    static QString readingText(const app::AppViewModel& model, const accounts::AppAccount& account,
                               base::Instant now);
    // The level of a local account's status dot; nullopt for the secondary colour (no usable
    // reading).
    static std::optional<core::MenuBarDangerLevel> statusLevel(const app::AppViewModel& model,
                                                               const accounts::AppAccount& account,
                                                               base::Instant now);
    // Whether Claude pills read their weekly window, by the primary account's left menu-bar
    // slot (nullopt: no valid slot) and the pill's own limits (null: none).
    static bool usesWeeklyWindow(std::optional<providers::claude::ClaudeMenuBarSlot> slot,
                                 const providers::claude::UsageLimits* limits);
    // The weekly window's level in place of `base`: alert at 100 %, caution ahead of the
    // week's pace, else normal; `base` without limits or a weekly window.
    static core::MenuBarDangerLevel weeklyRule(const providers::claude::UsageLimits* limits,
                                               core::MenuBarDangerLevel base, base::Instant now);
    // The primary Codex account's level: the overall one for a spend-limit plan with nothing
    // used, else the weekly one while the week is fuller than the session.
    static core::MenuBarDangerLevel
    codexRule(const std::optional<providers::codex::CodexRateLimits>& limits,
              core::MenuBarDangerLevel overall, core::MenuBarDangerLevel weekly, base::Instant now);
    // Claude Code on this computer is signed in to `account`, an extra Claude account.
    static bool isInUseByClaudeCode(const accounts::AppAccount& account,
                                    const std::optional<QString>& inUseAccountID);

private:
    // Builds the pills from the models as they are now.
    void redraw();
    // Several inputs often change together: draw once, at the next turn of the event loop.
    void scheduleRedraw();
    QWidget* makePill(const Pill& pill, bool hasLocalPills, base::Instant now);

    app::AppViewModel& m_model;
    accounts::AccountKind m_kind;
    base::Clock& m_clock; // the popover's, which outlives its content
    QHBoxLayout* m_frame = nullptr;
    bool m_redrawQueued = false;
    bool m_hiddenForFewPills = false;
};

} // namespace quillmere::ui::popover
