/*
 * Draws the strip below the cards and the bar that replaces it in edit mode. Free functions decide
 * the update line's state, words and motion from plain values, and the footer applies them.
 * Updater, storage, selection, palette and hover changes lead to refresh(), which fills the line
 * and then calls place(); that sets the three pieces by hand, since the footer has no layout. A
 * storage notice takes the line over from the update state. The up-to-date state is bound to time,
 * so a cancellable wait asks the updater to announce a change when it ends, which brings refresh()
 * round again.
 */
#include "ui/popover/PopoverFooter.h"

#include "base/Clock.h"
#include "base/StorageNotice.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "services/AppUpdater.h"
#include "system/ReducedMotionWatcher.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/GlassCardBackground.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/ScaleFade.h"
#include "ui/onboarding/PopoverOpener.h"
#include "ui/popover/PinnedWindowController.h"
#include "ui/popover/PopoverLayouts.h"
#include "ui/settings/SettingsWindowController.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRect>

#include <algorithm>
#include <initializer_list>

namespace quillmere::ui::popover {
namespace {

constexpr double kFooterSpacing = 4.0;
// Serves both as the limit in footerUpdateState() and as the length of the wait in
// showUpdateState(). The two have to agree, or the redraw would come while the state still holds
// or long after it ended.
constexpr double kUpToDateSeconds = 3.0;
constexpr int kStateFadeMilliseconds = 180;
// Ten points more than the row, so the pieces reach 5 points past it above and below; the
// surface's padding has to be at least that much.
constexpr int kLineHeight = 24;
// The footer's row is 14 points high and lies inside the card surface's padding, which holds its
// 24-point pieces, centred on the row, wholly within the surface.
constexpr int kRowHeight = 14;
constexpr int kSurfacePadding = static_cast<int>(kit::GlassCardBackground::kPadding);
constexpr int kStripHeight = kRowHeight + 2 * kSurfacePadding;
// The icon row reaches this far past its slot on either side.
constexpr int kIconsOverhang = 5;
const QColor kBlue(0, 122, 255);
const QColor kFooterGreen(52, 199, 89);

// A footer button: `symbol` (may be empty) before `text`, in `font`.
system::SymbolButton* symbolButton(const QString& symbol, int side, const QString& help,
                                   const QFont& font, QWidget* parent)
{
    auto* button = new system::SymbolButton(symbol, side, system::SymbolTint::Primary, parent);
    button->setToolTip(help);
    button->setFont(font);
    button->setFixedHeight(24);
    button->setCursor(Qt::PointingHandCursor);
    // The 5 pixels at the sides match kIconsOverhang: with the icon row pushed that far past its
    // slot, the outer symbols, and not their padding, end about at the slot's edges.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 5px; }"));
    return button;
}

// The row inside the surface's padding on which the footer's pieces are centred.
QRect footerRow(const QWidget& strip)
{
    return strip.rect().adjusted(kSurfacePadding, kSurfacePadding, -kSurfacePadding,
                                 -kSurfacePadding);
}

// The icon buttons on the right: the symbol drawn at the caption font's height.
system::SymbolButton* footerSymbolButton(const QString& symbol, const QString& help,
                                         QWidget* parent)
{
    const QFont font = kit::captionFont(QFont::DemiBold);
    return symbolButton(symbol, QFontMetrics(font).ascent(), help, font, parent);
}

} // namespace

// The order of the tests is the precedence: a pending version wins over a running check, and a
// running check over an earlier result. With the last result at second 100, a now of 102.9 is
// still up to date, while 103 is idle.
FooterUpdateState footerUpdateState(const std::optional<QString>& pendingVersion, bool checking,
                                    std::optional<base::Instant> lastNoUpdateFoundAt,
                                    base::Instant now)
{
    if (pendingVersion) {
        return FooterUpdateState::Ready;
    }
    if (checking) {
        return FooterUpdateState::Checking;
    }
    if (lastNoUpdateFoundAt && now - *lastNoUpdateFoundAt < kUpToDateSeconds) {
        return FooterUpdateState::UpToDate;
    }
    return FooterUpdateState::Idle;
}

// The first draw and an unchanged state do not move. Checking to Ready grows the pill in and Ready
// to Idle takes it out; with reduced motion both become a cross-fade, as does Checking to UpToDate
// in any case.
FooterLineMotion footerLineMotion(std::optional<FooterUpdateState> shown, FooterUpdateState next,
                                  bool reducesMotion)
{
    if (!shown || *shown == next) {
        return FooterLineMotion::None;
    }
    if (!reducesMotion && next == FooterUpdateState::Ready) {
        return FooterLineMotion::PillIn;
    }
    if (!reducesMotion && *shown == FooterUpdateState::Ready) {
        return FooterLineMotion::PillOut;
    }
    return FooterLineMotion::CrossFade;
}

// Without an application version set, the text is "vUnknown".
QString footerVersionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("v") + (version.isEmpty() ? QStringLiteral("Unknown") : version);
}

// Fills text, short text and tooltip, in that order. An empty short text tells fitUpdateText()
// that the line has no shorter form.
FooterUpdateLine footerUpdateLine(FooterUpdateState state, bool hovering, bool canCheck,
                                  const std::optional<QString>& pendingVersion,
                                  const std::optional<QString>& blocker)
{
    switch (state) {
    case FooterUpdateState::Ready: {
        const QString version = pendingVersion.value_or(QString());
        // A package manager's copy is updated there, never by Quillmere itself.
        const QString help = blocker ? QStringLiteral("Quillmere ") + version +
                                           QStringLiteral(" is available. ") + *blocker
                                     : QStringLiteral("Restart to install update to ") + version;
        return {QStringLiteral("Update available"), QStringLiteral("Update"), help};
    }
    case FooterUpdateState::Checking:
        return {QStringLiteral("Checking\u2026"), QString(), QString()};
    case FooterUpdateState::UpToDate:
        return {QStringLiteral("Up to date"), QString(), QString()};
    case FooterUpdateState::Idle:
        break;
    }
    const QString help = canCheck ? QStringLiteral("Check for updates now") : QString();
    // The pointer changes the words only when idle and when a check is possible; otherwise the
    // version stays, and without the ability to check it has no tooltip either.
    if (hovering && canCheck) {
        return {QStringLiteral("Check for updates"), QStringLiteral("Updates"), help};
    }
    return {footerVersionText(), QString(), help};
}

PopoverFooter::PopoverFooter(app::AppViewModel& model, services::AppUpdater& updater,
                             base::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_updater(updater)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("footer"));
    // The symbol at 10 points, as the update line's pills draw theirs, beside caption-2 text.
    m_openTool = symbolButton(QStringLiteral("arrow.up.forward.app"), 10, QString(),
                              kit::caption2Font(QFont::Medium), this);
    m_openTool->setObjectName(QStringLiteral("openTool"));
    QPalette blue = m_openTool->palette();
    blue.setColor(QPalette::ButtonText, kBlue);
    m_openTool->setPalette(blue);
    m_openTool->setColor(kBlue);
    connect(m_openTool, &QPushButton::clicked, this, [this] {
        // The provider is looked up at the click, so the button follows the selection without
        // being connected again.
        if (core::ToolProvider* provider = m_model.provider(m_model.selectedToolID())) {
            provider->openDashboard();
        }
    });

    m_update = new QPushButton(this);
    m_update->setFlat(true);
    m_update->setFont(kit::caption2Font());
    m_update->setFixedHeight(kLineHeight);
    m_update->setCursor(Qt::PointingHandCursor);
    m_update->setObjectName(QStringLiteral("updateLine"));
    m_update->installEventFilter(this); // the pointer over the version offers a check
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (base::StorageNotice::shared().sentence()) {
            return; // the line shows the notice, which offers nothing to click
        }
        // The state is worked out anew and not taken from m_shownState, so the click acts on what
        // holds now, even if the line has not been redrawn yet.
        switch (updateState()) {
        case FooterUpdateState::Ready:
            m_updater.installPendingUpdate();
            break;
        case FooterUpdateState::Idle:
            if (m_updater.canCheckForUpdates()) {
                m_updater.checkForUpdatesInBackground();
            }
            break;
        case FooterUpdateState::Checking:
        case FooterUpdateState::UpToDate:
            break;
        }
    });

    m_icons = new QWidget(this);
    auto* icons = new QHBoxLayout(m_icons);
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(0);
    m_edit = footerSymbolButton(QStringLiteral("pencil"),
                                QStringLiteral("Edit cards: drag to reorder, switch off to hide"),
                                m_icons);
    m_edit->setObjectName(QStringLiteral("editCards"));
    connect(m_edit, &QPushButton::clicked, this, &PopoverFooter::editCardsRequested);
    system::SymbolButton* pin = footerSymbolButton(
        QStringLiteral("macwindow.badge.plus"),
        QStringLiteral("Open usage in a floating window that stays on top"), m_icons);
    pin->setObjectName(QStringLiteral("pin"));
    pin->setNudge(0.5);
    connect(pin, &QPushButton::clicked, this, [this] {
        PinnedWindowController& pinned = PinnedWindowController::shared();
        // One button both opens and closes: an existing window is closed, otherwise one is shown.
        if (pinned.window()) {
            pinned.close();
        } else {
            pinned.show(m_model);
        }
    });
    QPushButton* gear =
        footerSymbolButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), m_icons);
    gear->setObjectName(QStringLiteral("settings"));
    // The handler captures nothing, so opening the settings does not depend on what closing the
    // popover does to this footer.
    connect(gear, &QPushButton::clicked, this, [] {
        onboarding::PopoverOpener::shared().close();
        settings::SettingsWindowController::shared().show(false);
    });
    system::SymbolButton* power =
        footerSymbolButton(QStringLiteral("power"), QStringLiteral("Quit Quillmere"), m_icons);
    power->setObjectName(QStringLiteral("quit"));
    power->setNudge(-0.5);
    connect(power, &QPushButton::clicked, this, &PopoverFooter::quitRequested);
    for (QPushButton* button : std::initializer_list<QPushButton*>{m_edit, pin, gear, power}) {
        icons->addWidget(button);
    }

    m_motion = new system::ReducedMotionWatcher(QDBusConnection::sessionBus(), this);

    connect(&m_updater, &services::AppUpdater::changed, this, &PopoverFooter::refresh);
    connect(&base::StorageNotice::shared(), &base::StorageNotice::changed, this,
            &PopoverFooter::refresh);
    connect(&m_model, &app::AppViewModel::selectedToolIDChanged, this, &PopoverFooter::refresh);
    setFixedHeight(kStripHeight);
    // Comes last, because it reads m_motion and fills and places the three pieces made above.
    refresh();
}

FooterUpdateState PopoverFooter::updateState() const
{
    return footerUpdateState(m_updater.pendingUpdateShortVersion(),
                             m_updater.isCheckingForUpdates(), m_updater.lastNoUpdateFoundAt(),
                             m_clock.now());
}

// A hidden pencil makes the icon row narrower, and place() gives the freed width to the update
// line.
void PopoverFooter::setEditableCards(bool editable)
{
    m_edit->setVisible(editable);
    m_icons->adjustSize();
    place();
}

void PopoverFooter::refresh()
{
    if (const core::ToolProvider* provider = m_model.provider(m_model.selectedToolID())) {
        const QString name = core::displayName(provider->toolID());
        m_openTool->setText(name);
        m_openTool->setToolTip(QStringLiteral("Open ") + name);
        m_openTool->show();
    } else {
        // A hidden button counts as zero width in place(), so the line gains its room.
        m_openTool->hide();
    }
    // Unsaved changes matter more than updates: a file that cannot be saved takes the line
    // until it is saved again.
    const std::optional<QString> storage = base::StorageNotice::shared().sentence();
    if (storage) {
        // A check may have been running when the notice came; its spinner would otherwise stay
        // beside the notice.
        kit::hideSpinnerIcon(*m_update);
        // With no state remembered, footerLineMotion() answers None when the notice ends, and the
        // update line comes back without a fade from the notice's look.
        m_shownState.reset();
        m_update->setIcon(QIcon());
        m_update->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 5px; }"));
        m_line = {base::StorageNotice::shared().isDiskFull()
                      ? QStringLiteral("Disk full: not saved")
                      : QStringLiteral("Could not save"),
                  QString(), *storage};
        m_update->setText(m_line.text);
        m_update->setToolTip(m_line.toolTip);
    } else {
        showUpdateState();
    }
    m_openTool->adjustSize();
    m_icons->adjustSize();
    place();
}

void PopoverFooter::showUpdateState()
{
    const FooterUpdateState state = updateState();
    const FooterUpdateLine line =
        footerUpdateLine(state, m_hoveringVersion, m_updater.canCheckForUpdates(),
                         m_updater.pendingUpdateShortVersion(), m_updater.installBlocker());
    // The motion starts before the new text and style are set, because the fades need the button
    // while it still has its old look.
    switch (footerLineMotion(m_shownState, state, m_motion->reducesMotion())) {
    case FooterLineMotion::None:
        // The pointer over the version swaps it for the check pill, fading.
        if (m_shownState && line != m_line) {
            kit::crossFade(*m_update, kStateFadeMilliseconds);
        }
        break;
    case FooterLineMotion::CrossFade:
        kit::crossFade(*m_update, kStateFadeMilliseconds);
        break;
    case FooterLineMotion::PillIn:
        // The old look fades where it was while the pill grows in.
        kit::scaleFadeOut(*m_update, kStateFadeMilliseconds, 1.0);
        kit::scaleFadeIn(*m_update, kStateFadeMilliseconds);
        break;
    case FooterLineMotion::PillOut:
        kit::scaleFadeOut(*m_update, kStateFadeMilliseconds);
        break;
    }
    m_shownState = state;
    // The same condition under which footerUpdateLine() gives the check text. The two have to
    // change together, or the words and the pill around them come apart.
    const bool offersCheck =
        state == FooterUpdateState::Idle && m_hoveringVersion && m_updater.canCheckForUpdates();
    m_line = line;
    m_update->setToolTip(m_line.toolTip);
    m_update->setText(m_line.text);
    styleUpdateLine(state, offersCheck);
    if (state == FooterUpdateState::UpToDate) {
        // The state ends by itself: redraw once its 3 seconds are over.
        m_upToDateCancel.cancel();
        m_upToDateCancel = base::CancellationToken();
        // With the result at second 100 and now at 101.2, the wait is 1.8 seconds. The time is
        // there to read, as the state is UpToDate only when it exists. The returned task is
        // dropped on purpose: it has already started and runs on by itself.
        endUpToDate(kUpToDateSeconds - (m_clock.now() - *m_updater.lastNoUpdateFoundAt()),
                    m_upToDateCancel);
    }
}

void PopoverFooter::styleUpdateLine(FooterUpdateState state, bool offersCheck)
{
    const QPalette& pal = palette();
    const bool pill = state == FooterUpdateState::Ready || offersCheck;
    // Set before the capsule is worked out below, which measures the button's current font.
    m_update->setFont(pill ? kit::caption2Font(QFont::Medium) : kit::caption2Font());
    QColor text = kit::secondaryText(pal);
    QString symbol;
    int symbolSide = 0;
    QString fill = QStringLiteral("transparent");
    QString padding = QStringLiteral("3px 6px");
    switch (state) {
    case FooterUpdateState::Ready:
        text = Qt::white;
        symbol = QStringLiteral("arrow.down.circle.fill");
        symbolSide = 10;
        fill = pal.color(QPalette::Highlight).name(QColor::HexArgb);
        padding = QStringLiteral("4px 6px 4px 4px");
        break;
    case FooterUpdateState::Checking:
        break;
    case FooterUpdateState::UpToDate:
        symbol = QStringLiteral("checkmark");
        symbolSide = 9;
        break;
    case FooterUpdateState::Idle:
        if (offersCheck) {
            text = pal.color(QPalette::WindowText);
            symbol = QStringLiteral("arrow.clockwise");
            symbolSide = 9;
            QColor tint = kit::secondaryText(pal);
            tint.setAlphaF(0.18F);
            // The name carries the alpha; the plain form of name() would drop it and give a solid
            // fill.
            fill = tint.name(QColor::HexArgb);
        } else {
            text = kit::tertiaryText(pal);
        }
        break;
    }
    // A capsule of its text's height, centred in the line's 24 points.
    const int capsule =
        m_update->fontMetrics().height() + (state == FooterUpdateState::Ready ? 8 : 6);
    const int margin = std::max(0, (kLineHeight - capsule) / 2);
    m_update->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                           "border-radius: %3px; padding: %4; margin: %5px 0; }")
                                .arg(text.name(QColor::HexArgb), fill,
                                     QString::number(pill ? capsule / 2 : 0), padding,
                                     QString::number(margin)));
    if (state == FooterUpdateState::Checking) {
        // The spinner has the icon to itself here, so this path leaves before the symbol is set.
        // The colour is a function, so that it can be asked again from the palette of the moment.
        kit::showSpinnerIcon(*m_update, 10, [this] { return kit::secondaryText(palette()); });
        return;
    }
    kit::hideSpinnerIcon(*m_update);
    // Only the tick is green; the words beside it keep the secondary colour.
    const QColor symbolColor = state == FooterUpdateState::UpToDate ? kFooterGreen : text;
    m_update->setIconSize(QSize(symbolSide, symbolSide));
    // The pixmap is drawn for the screen's pixel ratio, so that the small symbol stays sharp on
    // dense displays.
    m_update->setIcon(symbol.isEmpty() ? QIcon()
                                       : QIcon(system::symbolPixmap(symbol, symbolSide, symbolColor,
                                                                    devicePixelRatioF())));
}

void PopoverFooter::fitUpdateText()
{
    // The full text goes back first: an earlier, narrower layout may have left the short one, and
    // the size hint below measures whatever text the button holds.
    m_update->setText(m_line.text);
    if (m_line.shortText.isEmpty()) {
        return;
    }
    const int leftWidth = m_openTool->isHidden() ? 0 : m_openTool->sizeHint().width();
    // The slot is what counts for the middle: icons 100 wide take up 90.
    const int rightWidth = m_icons->sizeHint().width() - 2 * kIconsOverhang;
    const QRect row = footerRow(*this);
    const FooterPlacement placement =
        footerPlacement(row.left(), row.left() + row.width(), leftWidth, rightWidth,
                        m_update->sizeHint().width(), kFooterSpacing);
    // A line needing 110 with 90 available becomes its short text. That text is not measured
    // again; place() limits the width if even it is too long.
    if (m_update->sizeHint().width() > placement.available) {
        m_update->setText(m_line.shortText);
    }
}

namespace {

// The footer and the edit bar lie on the cards' surface, which pads them on every side.
void paintFooterSurface(QWidget& strip)
{
    QPainter painter(&strip);
    kit::GlassCardBackground{14.0}.paint(painter, QRectF(strip.rect()), strip.palette(),
                                         strip.devicePixelRatioF());
}

} // namespace

void PopoverFooter::paintEvent(QPaintEvent* /*event*/)
{
    paintFooterSurface(*this);
}

// Painted by the same helper as the footer, so the surface keeps its look when one replaces the
// other.
void PopoverEditBar::paintEvent(QPaintEvent* /*event*/)
{
    paintFooterSurface(*this);
}

void PopoverFooter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The update line's colours are taken from the palette: a new look draws it again.
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

bool PopoverFooter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_update && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        // Noted in every state, though it alters the line only when idle: a pointer already
        // resting there when a check ends gets the offer without moving. The event itself is
        // passed on, as the button needs it too.
        m_hoveringVersion = event->type() == QEvent::Enter;
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> PopoverFooter::endUpToDate(double seconds, base::CancellationToken cancel)
{
    // The footer can be deleted during the wait, so this guard is asked before any member is
    // touched again. The token is taken by value and lives on in the coroutine, whatever becomes
    // of m_upToDateCancel.
    QPointer<PopoverFooter> self(this);
    co_await m_clock.sleep(seconds, cancel);
    // A cancelled wait was replaced by a newer one, which announces instead: announcing here too
    // would redraw, start another wait and cancel it again, without end.
    if (self && !cancel.isCancelled()) {
        // Comes back through the updater's changed signal to refresh(), which now finds the idle
        // state. Should the wait end slightly early, refresh() still finds UpToDate and waits for
        // the remainder.
        m_updater.announceChange();
    }
}

QSize PopoverFooter::sizeHint() const
{
    // 284 is the popover's base width of 300 less its margins of 8 on either side.
    return {284, kStripHeight};
}

void PopoverFooter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Sets text and geometry together, and has to run after anything that changes a piece's width: a
// resize, a refresh or the pencil coming and going.
void PopoverFooter::place()
{
    fitUpdateText();
    const QRect row = footerRow(*this);
    // The row is lower than its pieces, so the offset is negative: (14 - 24) / 2 puts them 5
    // points above the row's top, within the padding.
    const int top = row.top() + (row.height() - kLineHeight) / 2;
    // One past the last pixel; QRect::right() would be one less.
    const int right = row.left() + row.width();
    const int leftWidth = m_openTool->isHidden() ? 0 : m_openTool->sizeHint().width();
    const int iconsWidth = m_icons->sizeHint().width();
    const int middleWidth = m_update->sizeHint().width();
    if (!m_openTool->isHidden()) {
        m_openTool->setGeometry(row.left(), top, leftWidth, kLineHeight);
    }
    // The icon row's slot is 5 points narrower on either side than the icons, which reach
    // past it: into the surface's padding, and towards the middle.
    m_icons->setGeometry(right - iconsWidth + kIconsOverhang, top, iconsWidth, kLineHeight);
    const FooterPlacement placement = footerPlacement(
        row.left(), right, leftWidth, iconsWidth - 2 * kIconsOverhang, middleWidth, kFooterSpacing);
    // The width is capped at the room between the neighbours, so a line that is still too long is
    // cut and does not cover them.
    m_update->setGeometry(static_cast<int>(placement.middleX), top,
                          std::min(middleWidth, static_cast<int>(placement.available)),
                          kLineHeight);
}

PopoverEditBar::PopoverEditBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("editBar"));
    auto* row = new QHBoxLayout(this);
    // The row of 14 points lies inside the surface's padding; its pieces are centred on it.
    row->setContentsMargins(kSurfacePadding, 0, kSurfacePadding, 0);
    row->setSpacing(8);
    // The surface's padding leaves a narrow footer too little for the whole hint: it ends in "…".
    auto* hint = new kit::ElidedLabel(QStringLiteral("Drag to reorder, switch off to hide"),
                                      Qt::ElideRight, this);
    hint->setFont(kit::caption2Font());
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, kit::secondaryText(palette));
    hint->setPalette(palette);
    row->addWidget(hint, 1); // it takes the flexible space, its text at the left
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setToolTip(QStringLiteral("Leave edit mode"));
    done->setFont(kit::caption2Font(QFont::DemiBold));
    done->setDefault(true);
    // The fill names the palette's highlight role and not a fixed colour, so it follows the look
    // in force.
    done->setStyleSheet(QStringLiteral("QPushButton { color: white; background: palette(highlight);"
                                       " border-radius: 8px; padding: 3px 10px; }"));
    connect(done, &QPushButton::clicked, this, &PopoverEditBar::doneRequested);
    row->addWidget(done);
    setFixedHeight(kStripHeight);
    // Lets the bar take the focus by Tab or a click, besides being given it when edit mode starts;
    // keyPressEvent() depends on having it.
    setFocusPolicy(Qt::StrongFocus);
}

void PopoverEditBar::keyPressEvent(QKeyEvent* event)
{
    // Return is the main key and Enter the one on the keypad. Other keys go to the base class,
    // which leaves them to the parent widgets.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT doneRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quillmere::ui::popover
