#pragma once

#include "base/Instant.h"
#include "sync/OtherMacAccounts.h"

#include <QWidget>

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::popover {

// One account seen on another computer, read only: its title, each limit row it published with
// the percent used, and where and how long ago it was measured. `standsInForPrimary` marks an
// account shown in place of this computer's missing account of the tool. Main thread; the
// model outlives the view.
class OtherMacAccountView : public QWidget {
    Q_OBJECT

public:
    OtherMacAccountView(app::AppViewModel& model, sync::OtherMacAccounts::Account account,
                        bool standsInForPrimary, base::Instant now, QWidget* parent = nullptr);

    const sync::OtherMacAccounts::Account& account() const { return m_account; }
    bool standsInForPrimary() const { return m_standsInForPrimary; }

private:
    sync::OtherMacAccounts::Account m_account;
    bool m_standsInForPrimary = false;
};

} // namespace quillmere::ui::popover
