#pragma once

#include "FakeClaudeAccount.h"
#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "support/TempHome.h"
#include "ui/popover/ClaudeUsageView.h"

#include <memory>

namespace quillmere::testing {

// The moment the Claude view tests draw at.
inline const base::Instant kClaudeViewStart = base::Instant::fromSecondsSince1970(1'800'000'000);

// A Claude popover view of a fake account, on a manual clock and private preferences.
class ClaudeUsageViewFixture {
public:
    ClaudeUsageViewFixture()
        : preferences(home.file(QStringLiteral("preferences.json")))
        , accountPreferences(preferences)
    {
    }

    // 340 points wide, laid out at its natural height.
    std::unique_ptr<ui::ClaudeUsageView> makeView()
    {
        auto view =
            std::make_unique<ui::ClaudeUsageView>(account, clock, preferences, accountPreferences);
        view->setFixedWidth(340);
        view->adjustSize();
        return view;
    }

    TempHome home;
    base::ManualClock clock{kClaudeViewStart};
    base::Preferences preferences;
    accounts::AccountPreferences accountPreferences;
    FakeClaudeAccount account;
};

} // namespace quillmere::testing
