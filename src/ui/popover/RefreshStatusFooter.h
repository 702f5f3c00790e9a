#pragma once

#include "base/Instant.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace quillmere::system {
class SymbolButton;
}

namespace quillmere::base {
class Clock;
}
namespace quillmere::ui::popover {

// What the footer under a provider card is told by its card.
struct RefreshStatus {
    std::optional<base::Instant> lastUpdated;
    std::optional<base::Instant> nextRefreshAt;
    std::optional<base::Instant> lastActivityAt;
    bool isRateLimited = false;
    bool needsReconnect = false;
    std::optional<base::Instant> retryAt;
    // The command that signs the tool back in ("claude"), named while signed out with no
    // figures; none for tools without one.
    std::optional<QString> reconnectCommand;

    bool operator==(const RefreshStatus&) const = default;
};

// The footer's texts at one moment.
struct RefreshStatusTexts {
    QString full;
    std::optional<QString> shortForm; // "Rate limited until 14:30" for a narrow card
    QString toolTip;                  // empty: none
    bool warns = false;               // orange; otherwise the secondary colour
    bool showsActivity = false;

    bool operator==(const RefreshStatusTexts&) const = default;

    static RefreshStatusTexts of(const RefreshStatus& status, base::Instant now);
};

// "42s ago", "5m ago", "3h ago", "2d ago".
QString refreshAgeText(double seconds);
// "now", "45s", "2m", "2m 5s"; no hour unit.
QString refreshCountdownText(double seconds);

// The one-line status row at the foot of a provider card: how fresh the figures are, when the
// next refresh comes or why none arrives, an activity badge and an info button whose popup
// explains the refresh interval. Redraws once a second while shown. Main thread.
class RefreshStatusFooter : public QWidget {
    Q_OBJECT

public:
    RefreshStatusFooter(RefreshStatus status, std::function<base::Instant()> now,
                        QWidget* parent = nullptr);
    // On `clock`, which must outlive the footer.
    RefreshStatusFooter(RefreshStatus status, base::Clock& clock, QWidget* parent = nullptr);

    const RefreshStatus& status() const { return m_status; }
    // The form of the status text last chosen for the width, before it is cut to fit.
    QString shownText() const;
    bool showsActivity() const;
    bool isTicking() const;
    bool isInfoOpen() const;
    void toggleInfo();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    const RefreshStatus m_status;
    const std::function<base::Instant()> m_now;
    QLabel* m_text = nullptr;
    QWidget* m_activity = nullptr;
    system::SymbolButton* m_info = nullptr;
    QTimer* m_timer = nullptr;
    QWidget* m_popup = nullptr;
    RefreshStatusTexts m_texts;
    QString m_shown; // the full or the short form, before it is cut to the width
};

} // namespace quillmere::ui::popover
