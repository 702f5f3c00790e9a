#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace quillmere::system {
class ReducedMotionWatcher;
class SymbolButton;
} // namespace quillmere::system

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
}
namespace quillmere::services {
class AppUpdater;
}

namespace quillmere::ui::popover {

// What the footer's update line shows; the first that holds wins.
enum class FooterUpdateState {
    Ready,    // an update waits to be installed
    Checking, // a check is running
    UpToDate, // the last check, less than 3 s ago, found nothing
    Idle,     // the version, or "Check for updates" under the pointer
};

FooterUpdateState footerUpdateState(const std::optional<QString>& pendingVersion, bool checking,
                                    std::optional<base::Instant> lastNoUpdateFoundAt,
                                    base::Instant now);

// How the update line goes from the state it shows to the next one.
enum class FooterLineMotion {
    None,      // the same state, or nothing shown yet
    CrossFade, // the old look fades out over the new
    PillIn,    // the restart pill grows from 0.85 of its size as it fades in
    PillOut,   // the restart pill shrinks to 0.85 of its size as it fades out
};

// The restart pill comes and goes by scaling with a fade; where the desktop asks for reduced
// motion it only cross-fades, like every other change.
FooterLineMotion footerLineMotion(std::optional<FooterUpdateState> shown, FooterUpdateState next,
                                  bool reducesMotion);

// "v" + the program's version, "vUnknown" when it has none.
QString footerVersionText();

// What the update line says in a state: its text, the shorter text a narrow footer takes (empty:
// none), and its help text.
struct FooterUpdateLine {
    QString text;
    QString shortText;
    QString toolTip;

    bool operator==(const FooterUpdateLine&) const = default;
};

// `hovering`: the pointer is over the version; `blocker`: why this copy cannot install updates
// itself.
FooterUpdateLine footerUpdateLine(FooterUpdateState state, bool hovering, bool canCheck,
                                  const std::optional<QString>& pendingVersion,
                                  const std::optional<QString>& blocker);

// The popover's bottom strip: the shown tool's website link on the left, the update line in
// the middle (a full disk's notice takes its place while a file cannot be saved), and the
// edit-cards, pinned-window, settings and quit buttons on the right, all within the padding of
// the cards' surface it lies on. The update line moves over 0.18 s from one state to the next
// (`footerLineMotion`).
// Main thread; `model`, `updater` and `clock` outlive it.
class PopoverFooter : public QWidget {
    Q_OBJECT

public:
    PopoverFooter(app::AppViewModel& model, services::AppUpdater& updater, base::Clock& clock,
                  QWidget* parent = nullptr);

    // The pencil is offered only while the shown tab has editable cards.
    void setEditableCards(bool editable);
    void refresh();
    FooterUpdateState updateState() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void editCardsRequested();
    void quitRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showUpdateState();
    // Gives the update line its look for `state`: a capsule for the two offers, the version in
    // the tertiary colour, a turning arc while checking.
    void styleUpdateLine(FooterUpdateState state, bool offersCheck);
    // The long text while it fits the room between the two sides, else the short one.
    void fitUpdateText();
    void place();
    QCoro::Task<> endUpToDate(double seconds, base::CancellationToken cancel);

    app::AppViewModel& m_model;
    services::AppUpdater& m_updater;
    base::Clock& m_clock;
    system::SymbolButton* m_openTool = nullptr;
    QPushButton* m_update = nullptr;
    QWidget* m_icons = nullptr;
    QPushButton* m_edit = nullptr;
    base::CancellationToken m_upToDateCancel;
    bool m_hoveringVersion = false;
    FooterUpdateLine m_line;                       // as shown
    std::optional<FooterUpdateState> m_shownState; // for the fade between states
    system::ReducedMotionWatcher* m_motion = nullptr;
};

// Shown instead of the footer while cards are edited: a hint and "Done" (also the Return key).
class PopoverEditBar : public QWidget {
    Q_OBJECT

public:
    explicit PopoverEditBar(QWidget* parent = nullptr);

Q_SIGNALS:
    void doneRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillmere::ui::popover
