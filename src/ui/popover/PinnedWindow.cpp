/*
 * Builds the pinned window from stored preferences and the model, and draws it again when either
 * changes. User choices are not drawn directly: selectTool() and selectOverview() write the raw
 * choice to the preferences, whose change signal leads through scheduleRebuild() to rebuild(),
 * which makes a new header and body. The scroll area, the optional footer, the hide row and the
 * scale object are made once and live through every rebuild. Closing, quitting and dismissing the
 * no-tray note are passed to the controller, which decides what they mean for the whole program.
 */
#include "ui/popover/PinnedWindow.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "insights/BestToolNow.h"
#include "model/AppViewModel.h"
#include "services/AppUpdater.h"
#include "sync/OtherMacAccountsService.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/menubar/HomeOverviewView.h"
#include "ui/popover/PinnedWindowController.h"
#include "ui/popover/PopoverFooter.h"
#include "ui/popover/PopoverTabStrip.h"
#include "ui/popover/PopoverToolContent.h"
#include "ui/popover/UniformContentScale.h"
#include "ui/settings/ProviderHideRow.h"

#include <QCloseEvent>
#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRectF>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::ui::popover {
namespace {

using core::ToolID;

// Holds either a tool's raw value or kPinnedHomeMarker, so one key records both kinds of choice.
const QString kToolRaw = QStringLiteral("QM.pinnedWindow.toolRaw");
// PinnedWindowController::storedAlwaysOnTop() reads this same key through its own constant; the
// two strings must stay equal, or the button would write a value that is not read back.
const QString kPinnedWindowAlwaysOnTop = QStringLiteral("QM.pinnedWindow.alwaysOnTop");
const QString kPinnedWindowShowHomeTab = QStringLiteral("QM.showHomeTab");
const QString kPinnedWindowProviderIcons = QStringLiteral("QM.popoverProviderIcons");
// The controller also reads this key when it sizes a new window, so both constants must name the
// same preference.
const QString kPinnedWindowFontScale = QStringLiteral("QM.pinnedWindowFontSizeMultiplier");

// The no-tray note's rounded grey fill, painted: a style sheet would keep the note's text in the
// application's look rather than the window's.
class NoticeFrame : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // A mid grey at alpha 30 of 255 tints whatever lies behind it, so the same fill works on light
    // and dark windows.
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(127, 127, 127, 30));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// The scroll area, the hide row and the scale object must exist before the rebuild() at the end,
// which places the header by the scroll area's position and moves the hide row into the body. The
// window has no parent widget, so the controller has to delete it.
PinnedWindow::PinnedWindow(app::AppViewModel& model, base::Preferences& preferences,
                           PinnedWindowController& controller)
    : QWidget(nullptr, Qt::Window)
    , m_model(model)
    , m_preferences(preferences)
    , m_controller(controller)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("pinnedWindow"));
    setWindowTitle(QStringLiteral("Quillmere Usage"));
    setWindowFlag(Qt::WindowStaysOnTopHint, PinnedWindowController::storedAlwaysOnTop(preferences));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    m_layout->setContentsMargins(0, 6, 0, 0);
    m_layout->setSpacing(8);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->addWidget(m_scroll, 1);
    // Decided once, at construction: the controller must have been given its quit function before
    // show() builds the window, since a later setWithoutTray() adds no footer to a window already
    // open.
    if (m_controller.isWithoutTray()) {
        auto* footer =
            new PopoverFooter(m_model, services::AppUpdater::shared(), base::Clock::system(), this);
        connect(footer, &PopoverFooter::quitRequested, this,
                [this] { m_controller.quitRequested(); });
        m_layout->addWidget(footer);
    }
    m_hideRow = new settings::ProviderHideRow(m_model, this);
    // Goes through the stored choice like a click on a tab, so the window redraws by the usual
    // path.
    m_hideRow->onUndo = [this](ToolID tool) { selectTool(tool); };
    m_scale = new UniformContentScale(*this);
    // Only the content's scale is set here. The controller's window pointer is still null while
    // this constructor runs, so the minimum size has to wait for the applyFontScale() call in its
    // show().
    m_scale->setMultiplier(m_preferences.doubleValue(kPinnedWindowFontScale).value_or(1.0));
    // Each of these can change which tabs there are, their order or the account drawn. Several
    // firing in a row still cost one rebuild, because scheduleRebuild() joins them.
    for (const auto signal :
         {&app::AppViewModel::enabledToolIDsChanged,
          &app::AppViewModel::menuBarEnabledToolIDsChanged, &app::AppViewModel::toolOrderChanged,
          &app::AppViewModel::selectedAccountIDChanged,
          &app::AppViewModel::secondaryAccountsChanged}) {
        connect(&m_model, signal, this, &PinnedWindow::scheduleRebuild);
    }
    // A tool that becomes set up (or stops being) with a new reading joins or leaves the tabs.
    connect(&m_model, &app::AppViewModel::readingsChanged, this, [this] {
        // Compared with the tabs as last drawn, so a reading that leaves the list and its order
        // alone does not replace the header and body from here.
        if (tools() != m_drawnTools) {
            scheduleRebuild();
        }
    });
    // Other computers' accounts alone can offer the overview tab, so it comes and goes with them.
    connect(&m_model.otherMacs(), &sync::OtherMacAccountsService::accountsChanged, this,
            &PinnedWindow::scheduleRebuild);
    // The always-on-top key is not among these: setAlwaysOnTop() applies the flag and asks for the
    // rebuild itself.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kToolRaw || key == kPinnedWindowShowHomeTab ||
            key == kPinnedWindowProviderIcons) {
            scheduleRebuild();
        } else if (key == kPinnedWindowFontScale) {
            const double multiplier =
                m_preferences.doubleValue(kPinnedWindowFontScale).value_or(1.0);
            // A new text scale needs no rebuild: the scale object takes the multiplier, and the
            // controller then fits the window's minimum size to it.
            m_scale->setMultiplier(multiplier);
            m_controller.applyFontScale(multiplier);
        }
    });
    // Called directly rather than queued, so the window already has its content when the
    // controller sizes and shows it.
    rebuild();
}

QList<ToolID> PinnedWindow::tools() const
{
    return m_model.menuBarVisibleTools();
}

// The overview needs something to sum up: two tools here, or one tool here plus accounts on
// another computer. With one tool and no other accounts it is not offered, whatever the preference
// says; an unset preference counts as on.
bool PinnedWindow::isHomeAvailable() const
{
    return m_preferences.boolValue(kPinnedWindowShowHomeTab).value_or(true) &&
           (tools().size() >= 2 || m_model.otherMacs().hasAccounts());
}

// The marker alone is not enough. If the overview stops being available the marker stays stored
// while a tool is shown, so the overview returns by itself once it is available again.
bool PinnedWindow::showsOverview() const
{
    return m_preferences.string(kToolRaw) == kPinnedHomeMarker && isHomeAvailable();
}

// Gives a tool in every state, even while the overview is shown or no tool is visible. A stored
// tool that is no longer among the visible ones falls back to the first of them, without changing
// the stored choice.
ToolID PinnedWindow::selectedTool() const
{
    return pinnedSelectedTool(m_preferences.string(kToolRaw).value_or(QStringLiteral("claude")),
                              tools());
}

bool PinnedWindow::isAlwaysOnTop() const
{
    return PinnedWindowController::storedAlwaysOnTop(m_preferences);
}

void PinnedWindow::setAlwaysOnTop(bool on)
{
    m_preferences.setBool(kPinnedWindowAlwaysOnTop, on);
    // Has to be read before the flag is set, because afterwards the window counts as hidden either
    // way. A window that was hidden to begin with must not pop up here.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        show(); // changing a window flag hides the window
    }
    // The pin's symbol, tooltip and circle are fixed when the header is made, so the new state
    // needs a new header.
    scheduleRebuild();
}

void PinnedWindow::selectTool(ToolID tool)
{
    m_preferences.setString(kToolRaw, core::toRaw(tool));
}

void PinnedWindow::openAccount(const QString& toolRaw, const std::optional<QString>& accountID)
{
    // A raw value that names no tool opens nothing.
    const std::optional<ToolID> tool = core::toolIDFromRaw(toolRaw);
    if (!tool) {
        return;
    }
    // The account is set before the tool is chosen. Both changes ask for a rebuild, and the queued
    // one runs after both, so the window does not draw the tool with its former account in
    // between.
    m_model.setSelectedAccountID(*tool, accountID);
    selectTool(*tool);
}

void PinnedWindow::selectOverview()
{
    m_preferences.setString(kToolRaw, kPinnedHomeMarker);
}

// Puts the rebuild off until control is back in the event loop. A click on a tab thus finishes its
// handler before the header holding that tab is replaced, and a burst of signals ends in one
// rebuild. The timer is bound to this window, so it does not fire once the window is destroyed.
void PinnedWindow::scheduleRebuild()
{
    if (m_rebuildQueued) {
        return;
    }
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, not after: a change signalled while rebuilding then queues
        // another pass instead of being lost.
        m_rebuildQueued = false;
        rebuild();
    });
}

// Replaces the header and the body and keeps everything else. Old widgets go through
// deleteLater(), since this may be reached from code still running inside one of them.
void PinnedWindow::rebuild()
{
    if (m_header) {
        m_layout->removeWidget(m_header);
        // Deletion waits for the event loop; until then the old header is still a child of the
        // window and would be painted along with the new one.
        m_header->hide();
        m_header->deleteLater();
    }
    m_drawnTools = tools();
    m_header = makeHeader();
    // The header goes directly above the scroll area: at index 0 normally, at index 1 when the
    // no-tray note holds index 0.
    m_layout->insertWidget(m_layout->indexOf(m_scroll), m_header);

    m_hideRow->setParent(this); // kept: its Undo line outlives the body it sits in
    // takeWidget() hands the body over to this method. Leaving the old body in place for
    // setWidget() to replace would delete it at once.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Built inside the window, so the cards take the window's colours, not the application's:
    // the window's look may not be the desktop's.
    auto* body = new QWidget(m_scroll);
    body->setObjectName(QStringLiteral("QuillmerePinnedContent"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(8, 0, 8, 10);
    column->setSpacing(8);
    if (showsOverview()) {
        auto* overview = new menubar::HomeOverviewView(m_model, m_preferences, true, body);
        // The overview keeps this callback, so it holds a guarded pointer that turns null if the
        // window is destroyed first.
        const QPointer<PinnedWindow> self(this);
        overview->setOpenAccount([self](const insights::BestToolNowAccount& account) {
            if (self) {
                self->openAccount(account.toolKey, account.accountID);
            }
        });
        column->addWidget(overview);
    } else {
        ToolContentContext context;
        context.model = &m_model;
        context.preferences = &m_preferences;
        context.tool = selectedTool();
        context.inPinnedWindow = true;
        context.place.providerMenu = ProviderMenuPlace{&m_model, true};
        const std::optional<accounts::AccountTagColor> tag = m_model.accountTagColor(context.tool);
        if (tag) {
            // The tag's shade depends on whether this window's own palette is dark. Without a tag
            // the context keeps its default accent.
            context.accent = accounts::color(*tag, kit::isDark(palette()));
        }
        QWidget* content = PopoverToolContent::make(context, body);
        // The cards inside draw in the shown account's tag colour.
        kit::setProviderAccent(*content, tag);
        column->addWidget(content);
    }
    // The row is told its tool before refresh(), and its text is read only after that. On the
    // overview it gets no tool.
    m_hideRow->setToolID(showsOverview() ? std::nullopt : std::optional(selectedTool()));
    m_hideRow->refresh();
    m_hideRow->setParent(body);
    column->addWidget(m_hideRow);
    // setParent() hides a widget, so the row must be shown again after each move, and only when it
    // has something to say.
    m_hideRow->setVisible(!m_hideRow->text().isEmpty());
    // The scroll area stretches the body to its own height; the stretch takes up the spare room so
    // short content stays at the top.
    column->addStretch(1);
    m_scroll->setWidget(body);
}

QWidget* PinnedWindow::makeHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("pinnedHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    const QList<ToolID> list = tools();
    // A strip is worth drawing only when there is a choice. One tool with the overview available
    // still makes two tabs; one tool alone gets its name as a title.
    if (list.size() >= 2 || isHomeAvailable()) {
        TabStrip strip;
        strip.offersOverview = isHomeAvailable();
        strip.overviewSelected = showsOverview();
        strip.overviewWidth = 34;
        strip.overviewSymbol = 13;
        strip.tools = list;
        strip.selected = selectedTool();
        strip.compact = list.size() > 4;
        strip.icons = m_preferences.boolValue(kPinnedWindowProviderIcons).value_or(true);
        const QPointer<app::AppViewModel> weakModel(&m_model);
        strip.tag = [weakModel](ToolID tool) {
            return weakModel ? weakModel->accountTagColor(tool) : std::nullopt;
        };
        const QPointer<PinnedWindow> self(this);
        strip.chooseOverview = [self] {
            if (self) {
                self->selectOverview();
            }
        };
        strip.chooseTool = [self](ToolID tool) {
            if (self) {
                self->selectTool(tool);
            }
        };
        // Captured by reference in the menu callback, which relies on the preferences outliving
        // the window. The model is held by a guarded pointer instead and may reach the menu as
        // null.
        base::Preferences& preferences = m_preferences;
        strip.menu = [weakModel, &preferences](ToolID tool) {
            return providerContextMenu(tool, ProviderMenuAccount::none(),
                                       ProviderMenuPlace{weakModel.data(), true}, preferences,
                                       base::Clock::system().now());
        };
        auto* place = new QWidget(header);
        auto* margins = new QHBoxLayout(place);
        margins->setContentsMargins(8, 0, 8, 0);
        margins->addWidget(strip.make(place));
        row->addWidget(place, 1);
    } else {
        auto* title = new QLabel(core::displayName(selectedTool()), header);
        title->setObjectName(QStringLiteral("title"));
        title->setFont(kit::headlineFont());
        title->setContentsMargins(12, 0, 12, 0);
        row->addWidget(title, 1);
    }
    const bool onTop = isAlwaysOnTop();
    auto* pin =
        new system::SymbolButton(onTop ? QStringLiteral("pin.fill") : QStringLiteral("pin.slash"),
                                 12, system::SymbolTint::Secondary, header);
    if (onTop) {
        pin->setColor(palette().color(QPalette::Highlight));
    }
    pin->setObjectName(QStringLiteral("alwaysOnTop"));
    pin->setFixedSize(26, 26);
    pin->setToolTip(onTop
                        ? QStringLiteral("Always on top. Click to let the window go behind others")
                        : QStringLiteral("Window can go behind others. Click to keep it on top"));
    // A circle of the text colour, fainter while the window may go behind others.
    QColor circle = palette().color(QPalette::WindowText);
    circle.setAlphaF(onTop ? 0.1F : 0.05F);
    // The radius is half the button's fixed side of 26, which makes the background a circle. The
    // colour is written into the style sheet as numbers, so it follows a palette change only
    // through the rebuild in changeEvent().
    pin->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 13px; "
                                      "background: rgba(%1,%2,%3,%4); }")
                           .arg(circle.red())
                           .arg(circle.green())
                           .arg(circle.blue())
                           .arg(circle.alpha()));
    // The state is read at the moment of the click, so the button toggles what is stored then, not
    // what it was drawn with.
    connect(pin, &QPushButton::clicked, this, [this] { setAlwaysOnTop(!isAlwaysOnTop()); });
    row->addWidget(pin);
    return header;
}

double PinnedWindow::contentScale() const
{
    return m_scale->scale();
}

// Hiding keeps the note for later showings, and hiding a note that was never built does nothing.
// Index 0 keeps it above the header, and rebuild() leaves it alone.
void PinnedWindow::setNoTrayNoticeVisible(bool visible)
{
    if (visible && !m_noTrayNotice) {
        m_noTrayNotice = makeNoTrayNotice();
        m_layout->insertWidget(0, m_noTrayNotice);
    }
    if (m_noTrayNotice) {
        m_noTrayNotice->setVisible(visible);
    }
}

QWidget* PinnedWindow::makeNoTrayNotice()
{
    auto* notice = new NoticeFrame(this);
    notice->setObjectName(QStringLiteral("noTrayNotice"));
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(10, 8, 6, 8);
    row->setSpacing(8);
    auto* text = new QLabel(
        QStringLiteral("This desktop shows no tray, so Quillmere opens this window instead. For a "
                       "tray icon on GNOME, turn on the \u201CAppIndicator and KStatusNotifierItem "
                       "Support\u201D extension, then start Quillmere again."),
        notice);
    text->setObjectName(QStringLiteral("noTrayText"));
    text->setWordWrap(true);
    text->setFont(kit::captionFont());
    row->addWidget(text, 1);
    auto* dismiss = new system::SymbolButton(QStringLiteral("xmark"), 10,
                                             system::SymbolTint::Secondary, notice);
    dismiss->setObjectName(QStringLiteral("dismissNoTray"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    dismiss->setFixedSize(20, 20);
    dismiss->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    // Goes through the controller so that its flag is cleared as well; otherwise the note would
    // return with the next window. The controller then calls setNoTrayNoticeVisible(false) on this
    // one.
    connect(dismiss, &QPushButton::clicked, this, [this] { m_controller.noTrayNoticeDismissed(); });
    row->addWidget(dismiss, 0, Qt::AlignTop);
    // Kept clear of the window's edges like the header below it.
    auto* outer = new QWidget(this);
    auto* margins = new QVBoxLayout(outer);
    margins->setContentsMargins(8, 0, 8, 0);
    margins->addWidget(notice);
    return outer;
}

void PinnedWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are taken from the palette as the content is built: a new look builds it again.
    if (event->type() == QEvent::PaletteChange) {
        scheduleRebuild();
    }
}

// Reached when the window is closed, not when the controller's close() hides it. The Undo line is
// cleared first, and windowClosed() comes last because it saves the frame and schedules this
// window's deletion.
void PinnedWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    m_hideRow->clearUndo();
    m_controller.windowClosed();
}

} // namespace quillmere::ui::popover
