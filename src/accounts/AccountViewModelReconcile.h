#pragma once

#include "accounts/AppAccount.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <limits>
#include <optional>

namespace quillmere::accounts {

// Brings per-account view models in step with fresh accounts: each view model whose key matches
// an account receives that account when it differs, and the list takes the accounts' order
// (unmatched view models last, in their old order). Creates, starts and drops nothing; the list
// is reassigned only when the order of keys changes. The first account of a repeated id counts.
// `keyOf(vm)` gives a view model's key; `setAccount(vm, account)` stores the account when it
// differs. Main thread.
template <typename ViewModel, typename KeyOf, typename SetAccount>
void reconcileViewModels(QList<ViewModel*>& viewModels, const QList<AppAccount>& accounts,
                         KeyOf keyOf, SetAccount setAccount)
{
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        positions.insert(accounts[i].id, positions.value(accounts[i].id, i));
    }
    for (ViewModel* viewModel : viewModels) {
        const auto it = positions.constFind(keyOf(viewModel));
        if (it != positions.constEnd()) {
            setAccount(viewModel, accounts[*it]);
        }
    }
    QList<ViewModel*> sorted = viewModels;
    const auto position = [&](ViewModel* viewModel) {
        return positions.value(keyOf(viewModel), std::numeric_limits<qsizetype>::max());
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](ViewModel* a, ViewModel* b) { return position(a) < position(b); });
    // std::equal, not QList's ==: Qt 6.4 hands memcmp a null pointer for two empty lists.
    if (!std::equal(sorted.begin(), sorted.end(), viewModels.begin(), viewModels.end())) {
        viewModels = sorted;
    }
}

} // namespace quillmere::accounts
