#pragma once

#include "accounts/AppAccount.h"
#include "base/Instant.h"
#include "sync/OtherMacAccounts.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::popover {

// The row of account pills above a tool's cards: the combined Claude view, this computer's
// accounts (the primary one and each extra account that has a view model), then the accounts
// other computers report (read only). A tap records the choice in the model's
// selectedAccountID; the row keeps no state and draws nothing with fewer than two pills.
// Main thread; the model outlives the row.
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

    AccountSwitcherRow(app::AppViewModel& model, accounts::AccountKind kind, base::Instant now,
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

private:
    QWidget* makePill(const Pill& pill, bool hasLocalPills);

    app::AppViewModel& m_model;
    accounts::AccountKind m_kind;
    base::Instant m_now;
};

} // namespace quillmere::ui::popover
