#pragma once

#include "base/Instant.h"
#include "sync/OtherMacAccounts.h"
#include "ui/kit/CardPanel.h"

#include <QColor>

#include <functional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::kit {
class ElidedLabel;
}

namespace quillmere::ui::menubar {

// The compact, read-only card of one account another computer measured, in the home overview:
// the account label, where and how long ago it was measured, its windows as tinted bars (or a
// headline value), and when its longest running window resets. Built once for one `now`; the
// host builds it again for a new reading or time. Reads "QM.showRemainingPercentage" while it
// builds. Main thread; `preferences` must outlive the card.
class OtherMacAccountCard : public kit::CardPanel {
    Q_OBJECT

public:
    using LevelTint = std::function<QColor(int level)>;
    using LadderTint = std::function<QColor(double usedPercent)>;

    OtherMacAccountCard(sync::OtherMacAccounts::Account account, base::Instant now,
                        LevelTint levelTint, LadderTint ladderTint,
                        const base::Preferences& preferences, QWidget* parent = nullptr);

    const sync::OtherMacAccounts::Account& account() const { return m_account; }
    // "From <computer>, <age>".
    static QString originText(const sync::OtherMacAccounts::Account& account, base::Instant now);
    static QString readOnlyNote(const sync::OtherMacAccounts::Account& account);
    // Says the figures are from before the sync folder went away: a line under the origin and
    // the sentence first in the tooltip.
    void markFolderAway();
    static QString folderAwayNote();

private:
    void addHeader();
    void addBody(base::Instant now, bool showRemaining);
    void addResetLine(base::Instant now);

    const sync::OtherMacAccounts::Account m_account;
    const LevelTint m_levelTint;
    const LadderTint m_ladderTint;
    kit::ElidedLabel* m_origin = nullptr; // child of this
    bool m_folderAway = false;
};

} // namespace quillmere::ui::menubar
