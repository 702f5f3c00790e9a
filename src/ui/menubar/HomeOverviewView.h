#pragma once

#include "base/Instant.h"
#include "ui/kit/BestToolNowLineView.h"
#include "ui/menubar/HomeOverviewCards.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::settings {
class NotSetUpHideRow;
}

namespace quillmere::ui::menubar {

// The best-tool-now line over the model's accounts at `now`; null when the ranking names none.
// Without an `open` action a click selects the target's tool and account in the model.
kit::BestToolNowLineView* makeBestToolNowLine(app::AppViewModel& model, base::Instant now,
                                              kit::BestToolNowLineView::OpenAction open,
                                              QWidget* parent);

// The home tab of the popover and the all-tools page of the pinned window: the best-tool-now
// line, the usage-pool card (when switched on and pooling two subscriptions or more), then one
// card per account of every menu-bar tool with its limit rows and bars (or a value line), the
// weekly countdown and the projection at reset; "No providers connected yet." without any. It
// keeps no data but the hovered card: it reads the model again on rebuild(), which runs whenever
// the model's tool sets, extra accounts, the account preferences or the display preferences
// change. Main thread; `model` and `preferences` outlive it.
class HomeOverviewView : public QWidget {
    Q_OBJECT

public:
    HomeOverviewView(app::AppViewModel& model, base::Preferences& preferences, bool inPinnedWindow,
                     QWidget* parent = nullptr);

    // What opening an account from the best-tool-now line does; none (the popover's): it
    // selects the account's tool and account in the model.
    void setOpenAccount(kit::BestToolNowLineView::OpenAction open);
    // Reads the model and builds the cards again.
    void rebuild();
    const QList<OverviewAccountCard>& cards() const { return m_cards; }
    const std::optional<QString>& hoveredCard() const { return m_hoveredCard; }
    // The row below the cards that hides the tools not set up here.
    settings::NotSetUpHideRow& notSetUpRow() const { return *m_notSetUp; }
    // The pointer entered (true) or left (false) the card `id`. Leaving clears the hovered card
    // only when it still names that card.
    void cardHoverChanged(const QString& id, bool inside);

private:
    QWidget* makeCard(const OverviewAccountCard& card, base::Instant now);
    QWidget* makeHeader(const OverviewAccountCard& card, QWidget* parent);
    QWidget* makeWindowRow(const OverviewWindowRow& row, QWidget* parent) const;
    QWidget* makeProjectionRow(const core::UsagePace& pace, QWidget* parent) const;
    bool showsRemaining() const;

    app::AppViewModel& m_model;
    base::Preferences& m_preferences;
    const bool m_inPinnedWindow;
    kit::BestToolNowLineView::OpenAction m_openAccount;
    QList<OverviewAccountCard> m_cards;
    std::optional<QString> m_hoveredCard;
    QWidget* m_content = nullptr;                    // child, replaced on rebuild
    settings::NotSetUpHideRow* m_notSetUp = nullptr; // child, below the content
};

} // namespace quillmere::ui::menubar
