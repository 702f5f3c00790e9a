#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace quillmere::base {
class Clock;
}
namespace quillmere::activity {
class CommunityService;
}

namespace quillmere::ui::popover {

// The community ranking card: where the user stands this month, how they moved, per tool and
// in their country, and links to their public profile. Reads the community service and
// redraws when it changes. Complete but placed on no screen. Main thread; `community` and
// `clock` outlive the card.
class RankingSection : public QWidget {
    Q_OBJECT

public:
    RankingSection(activity::CommunityService& community, base::Clock& clock,
                   QWidget* parent = nullptr);

    bool isRefreshing() const { return m_refreshing; }
    void refresh();
    // Every text the card shows, top to bottom, for tests.
    QStringList texts() const;
    // "5m ago" and the like: the abbreviated relative time of `seconds` past.
    static QString relativeText(double seconds);

private:
    void rebuild();

    activity::CommunityService& m_community;
    base::Clock& m_clock;
    bool m_refreshing = false;
    QVBoxLayout* m_content = nullptr;
    QPushButton* m_refreshButton = nullptr;
};

} // namespace quillmere::ui::popover
