#pragma once

#include "base/Instant.h"

#include <QString>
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

namespace quillmere::ui {

// OpenCode's tab: a centred state while nothing is recorded, else the plan header, the Go
// window card, the Go limits, the pace chart, the other Go accounts, today's and all-time
// totals and the recent models, and the refresh footer in every state. Rebuilt when the view model
// publishes. Main thread; the view model and preferences outlive the view.
class OpenCodeUsageView : public QWidget {
    Q_OBJECT

public:
    OpenCodeUsageView(providers::opencode::OpenCodeUsageViewModel& model,
                      base::Preferences& preferences, std::function<base::Instant()> now,
                      QWidget* parent = nullptr);

    // "0%" for exactly 0, "<1%" below 1, else the whole part and "%".
    static QString percentText(double percent);
    // "$0.00" at 0 or less, "<$0.01" below a cent, else two decimals.
    static QString moneyText(double dollars);

private:
    void rebuild();
    // One window's name, dollars (not for Go Plus) and percent.
    QHBoxLayout* windowRow(const providers::opencode::OpenCodeGoWindow& window,
                           providers::opencode::OpenCodePlan plan, QWidget* parent) const;
    QWidget* otherAccountsCard(providers::opencode::OpenCodePlan plan);

    providers::opencode::OpenCodeUsageViewModel& m_model;
    base::Preferences& m_preferences;
    const std::function<base::Instant()> m_now;
    QWidget* m_content = nullptr;
};

} // namespace quillmere::ui
