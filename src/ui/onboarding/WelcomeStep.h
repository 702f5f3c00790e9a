#pragma once

#include "core/ToolID.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::onboarding {

// The first page of onboarding: the application's icon, the greeting, and chips of the tools
// found on this computer (the first five, in rows of three) or, when none is found, tiles of the
// first five tools the application works with. Its elements arrive one after the other in that
// order. Main thread.
class WelcomeStep : public QWidget {
    Q_OBJECT

public:
    // `offline`: no network reaches a found tool now, which the page says under the chips.
    WelcomeStep(app::AppViewModel& model, QList<core::ToolID> found, bool offline,
                QWidget* parent = nullptr);

    const QList<core::ToolID>& found() const { return m_found; }
    // The line under the chips; null while the network reaches the tools.
    QLabel* offlineLine() const { return m_offline; }
    // "+2 more" after five chips; none with five or fewer found tools.
    static std::optional<QString> moreChipsText(qsizetype foundCount);

private:
    // Each sets `lastOrder` to the arrival order of its last element.
    QWidget* makeFoundChips(int& lastOrder);
    QWidget* makeWorksWithTiles(int& lastOrder);

    const QList<core::ToolID> m_found;
    QLabel* m_offline = nullptr;
};

} // namespace quillmere::ui::onboarding
