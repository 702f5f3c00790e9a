/*
 * Builds the popover's column from the model and keeps its size fitted to what it shows. Model and
 * preference signals go through scheduleRebuild(), which gathers them into one rebuild() on the
 * next event-loop turn; new readings go through followReadings(), which compares signatures of
 * what was last drawn and often finds nothing to do. Both the rebuild and the header's own redraw
 * end in fitHeight(), which settles the width, measures the body at that width, shares out the
 * height and emits sizeChanged(). The open and close hooks form a pair guarded by m_openHooksRan,
 * and closing also ends edit mode.
 */
#include "ui/popover/PopoverContentView.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "insights/BestToolNow.h"
#include "model/AppViewModel.h"
#include "services/AppUpdater.h"
#include "sync/OtherMacAccountsService.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/menubar/HomeOverviewView.h"
#include "ui/menubar/MenuBarMute.h"
#include "ui/onboarding/HowItWorksPresenter.h"
#include "ui/popover/BlockedProviderRows.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/PopoverFooter.h"
#include "ui/popover/PopoverLayouts.h"
#include "ui/popover/PopoverTabStrip.h"
#include "ui/popover/PopoverToolContent.h"
#include "ui/popover/UniformContentScale.h"
#include "ui/settings/ProviderHideRow.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

using core::ToolID;

const QString kProviderIcons = QStringLiteral("QM.popoverProviderIcons");
const QString kShowHomeTab = QStringLiteral("QM.showHomeTab");
const QString kUltraCompact = QStringLiteral("QM.menuBarUltraCompact");
const QString kFontSize = QStringLiteral("QM.popoverFontSizeMultiplier");
// This view does not read the value itself; a change of it just queues a rebuild, so that the
// cards are made anew.
const QString kShowForecast = QStringLiteral("QM.showForecast");

// Gives the height left free by panels and docks on the pointer's screen, or nothing when the
// application has no screen at all.
std::optional<double> screenHeightUnderPointer()
{
    // The pointer can lie on no screen, for instance in the gap beside a smaller monitor; the
    // primary screen stands in then.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return std::nullopt;
    }
    return screen->availableGeometry().height();
}

} // namespace

PopoverContentView::PopoverContentView(app::AppViewModel& model, services::AppUpdater& updater,
                                       base::Preferences& preferences, base::Clock& clock,
                                       QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_updater(updater)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_editing(new PopoverCardEditing(this))
{
    setObjectName(QStringLiteral("popoverContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    m_header = new QWidget(this);
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(8);
    column->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("cards"));
    // The body is stretched to the viewport's width and there is no horizontal bar, so content
    // wider than that would be cut off. This is why fitWidth() asks the body for its minimum
    // width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    m_footer = new PopoverFooter(m_model, m_updater, m_clock, this);
    connect(m_footer, &PopoverFooter::editCardsRequested, this, [this] { setEditingCards(true); });
    connect(m_footer, &PopoverFooter::quitRequested, this, &PopoverContentView::quitRequested);
    column->addWidget(m_footer);
    // The footer and this bar share the bottom of the column; updateFooter() shows one and hides
    // the other.
    m_editBar = new PopoverEditBar(this);
    connect(m_editBar, &PopoverEditBar::doneRequested, this, [this] { setEditingCards(false); });
    column->addWidget(m_editBar);

    m_hideRow = new settings::ProviderHideRow(m_model, this);
    m_hideRow->onUndo = [this](ToolID tool) {
        if (tool != m_model.selectedToolID()) {
            m_model.setSelectedToolID(tool);
        }
    };
    m_scale = new UniformContentScale(*this);

    // The bars swap at once, but the rebuild has to wait for its turn: rebuildBody() can itself
    // end edit mode, and a direct call here would then start a rebuild inside a running one.
    connect(m_editing, &PopoverCardEditing::editingChanged, this, [this] {
        updateFooter();
        scheduleRebuild(); // the mute link and the hide row follow edit mode
    });
    // The braced list compiles because these signals have the same type; one with other parameters
    // needs a connect of its own.
    for (const auto signal :
         {&app::AppViewModel::selectedToolIDChanged, &app::AppViewModel::isHomeSelectedChanged,
          &app::AppViewModel::enabledToolIDsChanged,
          &app::AppViewModel::menuBarEnabledToolIDsChanged, &app::AppViewModel::toolOrderChanged,
          &app::AppViewModel::selectedAccountIDChanged, &app::AppViewModel::mutedToolIDsChanged,
          &app::AppViewModel::mutedUntilChanged, &app::AppViewModel::secondaryAccountsChanged}) {
        connect(&m_model, signal, this, &PopoverContentView::scheduleRebuild);
    }
    connect(&m_model, &app::AppViewModel::readingsChanged, this,
            &PopoverContentView::followReadings);
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        // The font size acts twice: the new scale and width apply now, and the queued rebuild then
        // makes the content again under them.
        if (key == kFontSize) {
            applyContentScale();
        }
        if (key == kProviderIcons || key == kShowHomeTab || key == kUltraCompact ||
            key == kFontSize || key == kShowForecast) {
            scheduleRebuild();
        }
    });
    // Both calls need every child made above: fitWidth() reads the scale, the header and the
    // scroll area, and rebuild() uses the footer, the edit bar and the hide row. m_body is still
    // null during the first call, and fitWidth() passes over it.
    applyContentScale();
    rebuild();
}

// A view destroyed while open still reports its closing and takes its callback back from the tour.
// The children are alive at this point, since QWidget deletes them after this body has run.
PopoverContentView::~PopoverContentView()
{
    runCloseHooks();
}

// Refits at once and therefore emits sizeChanged() before returning; a host that calls this from
// its handler of that signal needs a guard against going round in circles.
void PopoverContentView::setAvailableHeight(std::optional<double> height)
{
    m_availableHeight = height;
    fitHeight();
}

QList<ToolID> PopoverContentView::tabTools() const
{
    return m_model.menuBarVisibleTools();
}

// Needs the setting, which counts as on when unset, and something to sum up: one tool alone gives
// no overview, but one tool plus accounts from another computer does.
bool PopoverContentView::isOverviewAvailable() const
{
    return m_preferences.boolValue(kShowHomeTab).value_or(true) &&
           (tabTools().size() >= 2 || sync::OtherMacAccountsService::shared().hasAccounts());
}

// Two tools bring the bar even with the overview switched off. A single tool brings it just when
// the overview is there as a second tab.
bool PopoverContentView::isTabBarShown() const
{
    return tabTools().size() >= 2 || isOverviewAvailable();
}

// When the model's home flag is set but no overview is on offer, the body shows the selected
// tool's content instead.
bool PopoverContentView::isOverviewShown() const
{
    return m_model.isHomeSelected() && isOverviewAvailable();
}

// Four tools keep the normal tabs; the fifth makes the strip compact.
bool PopoverContentView::isCompactTabs() const
{
    return tabTools().size() > 4;
}

std::optional<QString> PopoverContentView::muteLinkText() const
{
    const ToolID tool = m_model.selectedToolID();
    const core::ToolProvider* provider = m_model.provider(tool);
    const bool ultraCompact = m_preferences.boolValue(kUltraCompact).value_or(false);
    // No link while cards are edited, when an account is chosen for the tool, or when the tool is
    // not enabled for the menu bar. In ultra-compact mode a provider at its limit already has a
    // row in the header, so it gets no link here either.
    if (isEditingCards() || m_model.selectedAccountID().contains(tool) ||
        !m_model.menuBarEnabledToolIDs().contains(tool) || !provider ||
        (ultraCompact && m_model.providersAtLimit().contains(provider))) {
        return std::nullopt;
    }
    const std::optional<menubar::MenuBarMuteRow> offer = menubar::MenuBarMuteRow::row(
        true, true, m_model.mutedToolIDs().contains(tool), provider->blockedUntil(), m_clock.now());
    if (!offer) {
        return std::nullopt;
    }
    switch (offer->kind) {
    case menubar::MenuBarMuteRow::Kind::Hide:
        return menubar::MenuBarMuteRow::hideText();
    case menubar::MenuBarMuteRow::Kind::ShowAgain:
        return menubar::MenuBarMuteRow::showAgainText();
    case menubar::MenuBarMuteRow::Kind::None:
        break;
    }
    return std::nullopt;
}

// The screen is looked up at each call, so after the pointer moves to another screen the next fit
// uses that screen's height; no signal announces the move.
double PopoverContentView::maxHeight() const
{
    return popoverMaxHeight(m_availableHeight, screenHeightUnderPointer(),
                            m_preferences.doubleValue(kFontSize).value_or(1.0));
}

bool PopoverContentView::isEditingCards() const
{
    return m_editing->isEditing();
}

// The mode is kept in m_editing, not here. The view, like the cards given the same object, learns
// of a change from there, so going round this object would leave them out of step.
void PopoverContentView::setEditingCards(bool editing)
{
    m_editing->setEditing(editing);
}

void PopoverContentView::runOpenHooks()
{
    if (m_openHooksRan) {
        return;
    }
    // Set before the callbacks run, so that a callback leading back here finds the work done and
    // returns.
    m_openHooksRan = true;
    if (onOpenChanged) {
        onOpenChanged(true);
    }
    onboarding::HowItWorksPresenter& tour = onboarding::HowItWorksPresenter::shared();
    // Handed over at this moment: the host has to set dismiss before it runs the hooks. It comes
    // ahead of popoverDidOpen(), so the tour can already close the popover from within that call.
    tour.dismissPopover = dismiss;
    if (tour.step() != onboarding::HowItWorks::Step::finished) {
        tour.popoverDidOpen();
    }
    widgets::publisher::WidgetSnapshotPublisher::shared().publish(true);
    m_model.recheckProvidersNeedingSetup(m_clock.now());
}

// Does nothing unless the open hooks ran, so a host may call it on every hide and the destructor
// may call it again.
void PopoverContentView::runCloseHooks()
{
    if (!m_openHooksRan) {
        return;
    }
    m_openHooksRan = false;
    if (onOpenChanged) {
        onOpenChanged(false);
    }
    onboarding::HowItWorksPresenter& tour = onboarding::HowItWorksPresenter::shared();
    // The tour is shared and goes on after this closing; left in place, the callback could reach a
    // host that is already gone.
    tour.dismissPopover = nullptr;
    if (tour.step() != onboarding::HowItWorks::Step::finished) {
        tour.popoverDidClose();
    }
    setEditingCards(false);
    m_hideRow->clearUndo();
}

bool PopoverContentView::eventFilter(QObject* watched, QEvent* event)
{
    // The fit waits one turn, so that the body's layout has taken in the change and a burst of
    // requests costs one fit. An old body awaiting deletion no longer equals m_body and is
    // ignored. The event is passed on in any case, because the body needs it to lay itself out.
    if (watched == m_body && event->type() == QEvent::LayoutRequest && !m_fitQueued) {
        m_fitQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_fitQueued = false;
            fitHeight();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void PopoverContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are taken from the palette as the cards are built: a new look builds them again.
    if (event->type() == QEvent::PaletteChange) {
        scheduleRebuild();
    }
}

void PopoverContentView::scheduleRebuild()
{
    // Several model signals often arrive together (select() sets three values): draw once.
    if (m_rebuildQueued) {
        return;
    }
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild and not after it, so that a change arriving while it runs,
        // such as edit mode ending in rebuildBody(), queues another one instead of being lost. The
        // timer is bound to this view and dies with it.
        m_rebuildQueued = false;
        rebuild();
    });
}

void PopoverContentView::followReadings()
{
    // A tool's own cards follow its readings themselves; what this view draws from readings
    // (the tabs, the blocked rows, the best-tool line, the mute link) is drawn again only when
    // it changed.
    if (bodySignature() != m_bodySignature) {
        // A full rebuild draws the header as well, so the header is compared on its own only when
        // the body still holds.
        scheduleRebuild();
    } else if (headerSignature() != m_headerSignature) {
        rebuildHeader();
        fitHeight();
    }
}

// Whatever the header draws from readings has to be part of this string, or a new reading will not
// redraw it. With tools a and b, the overview on offer, and b at its limit and not muted in
// ultra-compact mode, it reads "a|b|overview|b:status-", followed by the best-tool line if there
// is one.
QString PopoverContentView::headerSignature() const
{
    QStringList parts;
    for (const ToolID tool : tabTools()) {
        parts.append(core::toRaw(tool));
    }
    parts.append(isOverviewAvailable() ? QStringLiteral("overview") : QString());
    if (m_preferences.boolValue(kUltraCompact).value_or(false)) {
        for (const core::ToolProvider* provider : m_model.providersAtLimit()) {
            const ToolID tool = provider->toolID();
            parts.append(core::toRaw(tool) + u':' + blockedStatusText(*provider) +
                         (m_model.mutedToolIDs().contains(tool) ? u'+' : u'-'));
        }
    }
    if (!m_model.isHomeSelected()) {
        const base::Instant now = m_clock.now();
        if (const auto line =
                insights::BestToolNowEngine::line(m_model.bestToolNowAccounts(now), now)) {
            // The mark tells a warning from a plain line with the same words, since the two may
            // differ in look alone.
            parts.append(line->text + (line->isWarning ? u'!' : u' '));
        }
    }
    return parts.join(u'|');
}

QString PopoverContentView::bodySignature() const
{
    const bool overview = isOverviewShown();
    // The parts are the kind of body, the link's text and whose accounts are shown. Without a
    // link, the view of all accounts gives "tool||all", and another computer's account x gives
    // "tool||x+" or "tool||x-".
    QString signature = (overview ? QStringLiteral("overview|") : QStringLiteral("tool|")) +
                        muteLinkText().value_or(QString());
    if (overview) {
        return signature;
    }
    // Another computer's accounts coming or going can hand the tab to another view.
    const ToolID tool = m_model.selectedToolID();
    if (tool == ToolID::Claude && m_model.showsAggregateClaude()) {
        signature += QStringLiteral("|all");
    } else if (const auto shown = m_model.shownOtherMacAccount(tool)) {
        signature += u'|' + shown->first.id + (shown->second ? u'+' : u'-');
    }
    return signature;
}

// The order matters: rebuildBody() finds out whether the tab has editable cards, updateFooter()
// passes that on, and fitHeight() measures the finished parts.
void PopoverContentView::rebuild()
{
    rebuildHeader();
    rebuildBody();
    updateFooter();
    fitHeight();
}

void PopoverContentView::rebuildHeader()
{
    // Taking an item from the layout leaves its widget a child of m_header, so the widget is
    // hidden at once to keep it from showing beside the new ones. Its deletion waits for the event
    // loop, as one of its own signals may still be running.
    while (QLayoutItem* item = m_headerLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (m_preferences.boolValue(kUltraCompact).value_or(false) &&
        !m_model.providersAtLimit().isEmpty()) {
        m_headerLayout->addWidget(new BlockedProviderRows(m_model, m_header));
    }
    if (isTabBarShown()) {
        m_headerLayout->addWidget(makeTabBar());
    }
    // The overview shows the line itself, above its cards.
    if (!m_model.isHomeSelected()) {
        if (QWidget* line = menubar::makeBestToolNowLine(m_model, m_clock.now(), {}, m_header)) {
            m_headerLayout->addWidget(line);
        }
    }
    m_header->setVisible(m_headerLayout->count() > 0);
    // Recorded at the end of each draw, so that followReadings() compares against what is on
    // screen.
    m_headerSignature = headerSignature();
}

QWidget* PopoverContentView::makeTabBar()
{
    TabStrip strip;
    strip.offersOverview = isOverviewAvailable();
    strip.overviewSelected = m_model.isHomeSelected();
    strip.overviewWidth = 30;
    strip.overviewSymbol = 12;
    strip.tools = tabTools();
    strip.selected = m_model.selectedToolID();
    strip.compact = isCompactTabs();
    strip.icons = m_preferences.boolValue(kProviderIcons).value_or(true);
    // The strip's callbacks hold the model weakly and do nothing once it is gone.
    const QPointer<app::AppViewModel> weakModel(&m_model);
    strip.tag = [weakModel](ToolID tool) {
        return weakModel ? weakModel->accountTagColor(tool) : std::nullopt;
    };
    strip.chooseOverview = [weakModel] {
        if (weakModel) {
            weakModel->setHomeSelected(true);
        }
    };
    // The account chosen for the tool stays as it was.
    strip.chooseTool = [weakModel](ToolID tool) {
        if (!weakModel) {
            return;
        }
        // Choosing a tool also leaves the overview. The two setters may each signal, and the
        // queued rebuild draws both changes together.
        if (weakModel->isHomeSelected()) {
            weakModel->setHomeSelected(false);
        }
        if (tool != weakModel->selectedToolID()) {
            weakModel->setSelectedToolID(tool);
        }
    };
    base::Preferences& preferences = m_preferences;
    base::Clock& clock = m_clock;
    // The time is asked when the menu is built, not when the strip is. The preferences and the
    // clock are captured by reference, which relies on their outliving the view.
    strip.menu = [weakModel, &preferences, &clock](ToolID tool) {
        return providerContextMenu(tool, ProviderMenuAccount::none(),
                                   ProviderMenuPlace{weakModel.data(), false}, preferences,
                                   clock.now());
    };
    return strip.make(m_header);
}

void PopoverContentView::rebuildBody()
{
    // Has to come before the old body is let go: placeHideRow() made the row that body's child,
    // and a widget deletes its children with itself.
    m_hideRow->setParent(this); // kept: its Undo line outlives the content it sits under
    // takeWidget() hands ownership back, so the old body has to be deleted here. On the first
    // build there is none.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Made in the scroll area's viewport, so that the cards take this window's look as they
    // are built (a dark island, a window the appearance setting made dark).
    m_body = new QWidget(m_scroll->viewport());
    // A card that changes by itself (an import's outcome, a sign-in address) asks its layout
    // again: the popover then fits it at once instead of at the next opening.
    m_body->installEventFilter(this);
    m_body->setObjectName(QStringLiteral("tabContent"));
    auto* stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    if (isOverviewShown()) {
        stack->addWidget(new menubar::HomeOverviewView(m_model, m_preferences, false, m_body));
    } else {
        stack->addWidget(makeToolContent());
        if (QWidget* link = makeMuteLink()) {
            stack->addWidget(link);
        }
    }
    placeHideRow(stack);
    // The scroll area may stretch the body beyond its content; the spare height gathers below the
    // cards instead of spreading between them.
    stack->addStretch(1);
    m_scroll->setWidget(m_body);
    m_bodySignature = bodySignature();

    // The search goes through all levels, so it also finds stacks nested inside the tool's content
    // or the overview.
    const QList<PopoverCardStack*> stacks = m_body->findChildren<PopoverCardStack*>();
    m_tabHasEditableCards = std::any_of(stacks.cbegin(), stacks.cend(),
                                        [](const auto* s) { return s->hasEditableCards(); });
    if (!m_tabHasEditableCards) {
        // With nothing to edit, staying in edit mode would keep the edit bar in the footer's place
        // for no purpose.
        setEditingCards(false);
    }
}

QWidget* PopoverContentView::makeToolContent()
{
    ToolContentContext context;
    context.model = &m_model;
    context.preferences = &m_preferences;
    context.tool = m_model.selectedToolID();
    context.inPinnedWindow = false;
    context.place.providerMenu = ProviderMenuPlace{&m_model, false};
    context.place.editing = m_editing;
    context.clock = &m_clock;
    // Without a tag, context.accent keeps its default, and setProviderAccent() below is still
    // called with the empty value.
    const std::optional<accounts::AccountTagColor> tag = m_model.accountTagColor(context.tool);
    if (tag) {
        context.accent = accounts::color(*tag, kit::isDark(palette()));
    }
    QWidget* content = PopoverToolContent::make(context, m_body);
    // The cards inside draw in the shown account's tag colour.
    kit::setProviderAccent(*content, tag);
    return content;
}

QWidget* PopoverContentView::makeMuteLink()
{
    const std::optional<QString> text = muteLinkText();
    if (!text) {
        return nullptr;
    }
    auto* link = new QPushButton(*text, m_body);
    link->setObjectName(QStringLiteral("muteLink"));
    link->setFlat(true);
    QFont font = kit::caption2Font();
    font.setUnderline(true);
    link->setFont(font);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    QPalette pal = link->palette();
    pal.setColor(QPalette::ButtonText, kit::secondaryText(pal));
    link->setPalette(pal);
    const ToolID tool = m_model.selectedToolID();
    // The link's meaning is read back from its text, so the hide and show-again texts must differ.
    // The tool is captured too: a click acts on the tool the link was drawn for, even if the
    // selection has changed and the rebuild is still queued.
    const bool showAgain = *text == menubar::MenuBarMuteRow::showAgainText();
    connect(link, &QPushButton::clicked, this, [this, tool, showAgain] {
        if (showAgain) {
            m_model.unmute(tool);
            return;
        }
        // The end of the block is read at the click, not when the link was made. If the block has
        // ended meanwhile, the click mutes nothing.
        if (const core::ToolProvider* provider = m_model.provider(tool)) {
            if (const std::optional<base::Instant> until = provider->blockedUntil()) {
                m_model.mute(tool, *until);
            }
        }
    });
    return link;
}

void PopoverContentView::updateFooter()
{
    const bool editing = isEditingCards();
    m_footer->setVisible(!editing);
    m_editBar->setVisible(editing);
    m_footer->setEditableCards(m_tabHasEditableCards);
    // The bar takes the focus so that Return reaches its key handler. It must be visible first, as
    // a hidden widget does not receive the focus.
    if (editing) {
        m_editBar->setFocus();
    }
}

void PopoverContentView::fitHeight()
{
    // The width comes first, because bodyHeight() works out wrapped text from m_fittedWidth.
    fitWidth();
    const double header = m_header->isVisible() ? m_header->sizeHint().height() : 0.0;
    const double content = bodyHeight();
    const double footer = m_footer->sizeHint().height(); // the edit bar's too
    // The outer margins (8 above and below) are not part of the column.
    // The column is laid out in unscaled points; the text scale grows what it measures.
    const QList<double> heights =
        columnHeights({header, content, footer}, maxHeight() * contentScale(), 8.0);
    // Index 1 is the content, as in the list passed in. It is rounded up, so that 412.3 gives 413;
    // rounding down would cut off the last fraction.
    m_scroll->setFixedHeight(static_cast<int>(std::ceil(heights.at(1))));
    const bool overflowing = isOverflowing(content, heights.at(1));
    m_scroll->setVerticalScrollBarPolicy(overflowing ? Qt::ScrollBarAsNeeded
                                                     : Qt::ScrollBarAlwaysOff);
    // The view takes its new size before the signal, so a host reading it in its handler gets the
    // current one.
    adjustSize();
    Q_EMIT sizeChanged();
}

double PopoverContentView::contentScale() const
{
    return m_scale->scale();
}

void PopoverContentView::applyContentScale()
{
    m_scale->setMultiplier(m_preferences.doubleValue(kFontSize).value_or(1.0));
    fitWidth();
}

int PopoverContentView::bodyHeight() const
{
    if (!m_body) {
        return 0;
    }
    // Text that wraps takes as many lines as the fitted width leaves it, often more than at the
    // width its size hint was worked out for.
    const QMargins margins = layout()->contentsMargins();
    // With a fitted width of 300 and margins of 8, the content is measured at 284. The value is
    // meaningful only after fitWidth() has run.
    const int width = m_fittedWidth - margins.left() - margins.right();
    return m_body->hasHeightForWidth() ? m_body->heightForWidth(width)
                                       : m_body->sizeHint().height();
}

void PopoverContentView::fitWidth()
{
    // Desktop fonts run wider than the ones the base width was drawn for: the popover grows to
    // what its content cannot do without (long texts elide or wrap), up to twice its width. It
    // never narrows again for a narrower tab, so that it keeps its place while tabs change.
    const int base = m_scale->scaled(kBaseWidth);
    // The base changes with the text scale. The widest width kept so far belongs to the old scale
    // and is forgotten, which is the one way the popover gets narrower.
    if (base != m_fittedBase) {
        m_fittedBase = base;
        m_fittedWidth = 0;
    }
    int needed = 0;
    for (const QWidget* part : {m_header, m_body}) {
        // isHidden() is asked instead of isVisible(), which is false for every part until the
        // window is shown; the width can thus be worked out before the first opening.
        if (part && !part->isHidden()) {
            needed = std::max(needed, part->minimumSizeHint().width());
        }
    }
    const QMargins margins = layout()->contentsMargins();
    // Room for the scroll bar is counted even when none shows, so that its appearance does not
    // squeeze the content. A part needing 290, margins of 8 and 8 and a bar of 14 ask for 320.
    needed += margins.left() + margins.right() + m_scroll->verticalScrollBar()->sizeHint().width();
    m_fittedWidth = popoverWidth(needed, base, m_fittedWidth);
    setFixedWidth(m_fittedWidth);
}

void PopoverContentView::placeHideRow(QVBoxLayout* stack)
{
    const bool none = m_model.isHomeSelected() || isEditingCards();
    // Without a tool the row is still placed in the body; the text it has after refresh() decides
    // whether it shows.
    m_hideRow->setToolID(none ? std::nullopt : std::optional(m_model.selectedToolID()));
    m_hideRow->refresh();
    m_hideRow->setParent(m_body);
    stack->addWidget(m_hideRow);
    // Comes after setParent(), which hides a widget as it moves it.
    m_hideRow->setVisible(!m_hideRow->text().isEmpty());
}

} // namespace quillmere::ui::popover
