#pragma once

#include "base/Instant.h"
#include "ui/popover/PopoverCardStack.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers::opencode {
class OpenCodeUsageViewModel;
struct OpenCodeGoWindow;
enum class OpenCodePlan;
} // namespace quillmere::providers::opencode

class QHBoxLayout;
class QVBoxLayout;

namespace quillmere::ui {

// OpenCode's tab: a centred state while nothing is recorded, else the plan header above the
// card stack (the Go window card, the Go limits, the pace chart, the other Go accounts, today's
// and all-time totals and the recent models, in the user's stored layout), and the refresh
// footer in every state. Rebuilt when the view model publishes. Main thread; the view model and
// preferences outlive the view.
class OpenCodeUsageView : public QWidget {
    Q_OBJECT

public:
    OpenCodeUsageView(providers::opencode::OpenCodeUsageViewModel& model,
                      base::Preferences& preferences, std::function<base::Instant()> now,
                      popover::CardStackPlace place = {}, QWidget* parent = nullptr);

    // The ids of the cards the current state offers, in standard order.
    static QStringList cardIDs(const providers::opencode::OpenCodeUsageViewModel& model,
                               base::Instant now);

    // "0%" for exactly 0, "<1%" below 1, else the whole part and "%".
    static QString percentText(double percent);
    // "$0.00" at 0 or less, "<$0.01" below a cent, else two decimals.
    static QString moneyText(double dollars);

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();
    // The host's account colour, else OpenCode's orange.
    QColor cardAccent() const;
    // "OpenCode Not Found" or "No OpenCode Sessions Yet" with its two buttons.
    QWidget* stateView(QWidget* parent);
    // The plan's symbol and title, then its badges.
    QHBoxLayout* headerRow(QWidget* parent);
    // One window's name, dollars (not for Go Plus) and percent over its bar.
    QVBoxLayout* windowRow(const providers::opencode::OpenCodeGoWindow& window,
                           providers::opencode::OpenCodePlan plan, QWidget* parent) const;
    void addCards(QWidget* parent);
    QWidget* goUsageCard(QWidget* parent);
    QWidget* goLimitsCard(QWidget* parent);
    QWidget* usageRateCard(QWidget* parent);
    QWidget* otherAccountsCard(QWidget* parent);
    QWidget* todayCard(QWidget* parent);
    QWidget* modelsCard(QWidget* parent);

    providers::opencode::OpenCodeUsageViewModel& m_model;
    base::Preferences& m_preferences;
    const std::function<base::Instant()> m_now;
    const popover::CardStackPlace m_place;
    QWidget* m_content = nullptr;
    QColor m_accent; // the accent the cards were last drawn in
};

} // namespace quillmere::ui
