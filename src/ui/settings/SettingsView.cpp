/*
 * Holds the settings window's state (selected pane, search query, selected result) and builds the
 * right-hand column for it, while the sidebar shows that state and changes it through this class.
 * A pane change goes through setSelectedPane(), which rebuilds the header and pane and then
 * signals. Typing a query previews the selected result's pane at once. The pane shown before the
 * search is remembered, so clearing the query returns to it unless a result was submitted.
 * Scrolling to a found row waits for the next event loop turn, because the pane holding it may
 * have just been built.
 */
#include "ui/settings/SettingsView.h"

#include "base/Broadcasts.h"
#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "model/AppearanceMode.h"
#include "model/SettingsKeys.h"
#include "providers/opencode/OpenCodeUsageSummary.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "services/AppUpdater.h"
#include "system/ReducedMotionWatcher.h"
#include "ui/kit/ScrollWidth.h"
#include "ui/kit/Spring.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/settings/LaunchAtLoginManager.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsIcons.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsSidebar.h"
#include "ui/settings/SettingsWindowController.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeySequence>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::settings {
namespace {

constexpr int kSidebarWidth = 224;
// Caps what searchResults() hands out, so the arrow keys and submitting cannot reach past the 60th
// match either.
constexpr int kMaxSearchResults = 60;
// Compared by exact text with each broadcast's name; the sender has to post the same string or the
// request waits until a view is next built.
const QString kProviderRequested = QStringLiteral("QM.settings.providerRequested");

// Shown for a pane whose settings are not part of this build yet.
QWidget* placeholderPane(const SettingsPane& pane)
{
    // Made without a parent: rebuildDetail() gives it one, either the scroll area or the detail
    // column.
    auto* content = new QWidget;
    QVBoxLayout* layout = settingsPaneColumn(*content);
    auto* note = new SettingsLabel(pane.title() + QStringLiteral(" settings are not available in "
                                                                 "this version of Quillmere yet."),
                                   12, QFont::Normal, 0.6, content);
    layout->addWidget(note);
    layout->addStretch(1);
    return content;
}

} // namespace

QWidget* makeSettingsPaneIcon(const SettingsPane& pane, int size, QWidget* parent)
{
    // The tool is optional even for a provider pane; without one the pane's own symbol and accent
    // are used, so the dereference below never meets an empty value.
    if (pane.kind == SettingsPane::Kind::Provider && pane.tool) {
        return new ProviderSidebarIcon(*pane.tool, size, parent);
    }
    return new SectionIcon(pane.symbol(), pane.accent(), size, parent);
}

SettingsView::SettingsView(SettingsWindowController& controller, app::AppViewModel& model,
                           services::AppUpdater& updater, base::Preferences& preferences,
                           system::DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_model(model)
    , m_updater(updater)
    , m_preferences(preferences)
    , m_desktop(desktop)
    , m_launchAtLogin(new LaunchAtLoginManager(desktop, this))
{
    auto* motion = new system::ReducedMotionWatcher(QDBusConnection::sessionBus(), this);
    connect(motion, &system::ReducedMotionWatcher::reducesMotionChanged, this,
            [this, motion] { setReduceMotion(motion->reducesMotion()); });
    // Read once by hand, since the signal reports later changes only. It comes before any pane is
    // built because the panes' controls read the property this sets.
    setReduceMotion(motion->reducesMotion());
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // The sidebar receives a view that is still being built: m_detail is assigned further down, so
    // its constructor must not change the selected pane, which would lead to rebuildDetail().
    m_sidebar = new SettingsSidebar(*this, this);
    m_sidebar->setFixedWidth(kSidebarWidth);
    columns->addWidget(m_sidebar);
    auto* rule = new SettingsDivider(this);
    rule->setFixedWidth(1);
    rule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The height limits are opened at both ends so that the line can stretch with the window while
    // its width stays at one pixel.
    rule->setMinimumHeight(0);
    rule->setMaximumHeight(QWIDGETSIZE_MAX);
    columns->addWidget(rule);
    auto* detail = new QWidget(this);
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    m_detail->setSpacing(0);
    columns->addWidget(detail, 1);

    // The window follows the appearance setting while it is open.
    auto* appearance =
        new app::WindowAppearanceApplier(*this, app::storedAppearanceMode(m_preferences));
    // The applier is the connection's context, so the lambda and its captured pointer go out of
    // use together with it.
    connect(&m_preferences, &base::Preferences::changed, appearance,
            [this, appearance](const QString& key) {
                if (key == SettingsKeys::appearanceMode.name()) {
                    appearance->setMode(app::storedAppearanceMode(m_preferences));
                }
            });

    auto* find = new QShortcut(QKeySequence::Find, this);
    // The shortcut works while the focus is on this view or one of its descendants, and leaves the
    // key alone elsewhere in the app.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &SettingsView::requestSearchFocus);
    connect(&base::Broadcasts::instance(), &base::Broadcasts::posted, this,
            [this](const QString& name) {
                if (name == kProviderRequested) {
                    consumeProviderRequest();
                }
            });
    // A provider may have been requested before this view existed to hear the broadcast, so a
    // waiting request is picked up here. With none waiting, the rebuildDetail() below is what
    // first fills the detail column.
    consumeProviderRequest();
    rebuildDetail();
}

SettingsView::~SettingsView() = default;

// Gives General while nothing has been selected, so callers always have a pane to build or to
// remember.
SettingsPane SettingsView::shownPane() const
{
    return m_selectedPane.value_or(SettingsPane::of(SettingsPane::Kind::General));
}

void SettingsView::setSelectedPane(std::optional<SettingsPane> pane)
{
    // Selecting the same pane again keeps its widgets and scroll position. An unset selection
    // differs from an explicit General, so that first step does rebuild although shownPane() stays
    // the same.
    if (m_selectedPane == pane) {
        return;
    }
    m_selectedPane = pane;
    // Leaving a pane keeps the right-hand menu-bar column it was previewing.
    m_model.commitColumnPreviews();
    // Rebuilt before the signal, so listeners already find the new pane in place.
    rebuildDetail();
    Q_EMIT selectedPaneChanged();
}

// Hiding the window does not pass through setSelectedPane(), so column previews are committed here
// as well.
void SettingsView::hideEvent(QHideEvent* event)
{
    m_model.commitColumnPreviews();
    QWidget::hideEvent(event);
}

// Strips spaces and tabs from both ends and nothing else: " \tproxy " becomes "proxy", while inner
// spaces stay. A blank query gives an empty string.
QString SettingsView::trimmedQuery(const QString& query)
{
    QString trimmed = query;
    while (!trimmed.isEmpty() &&
           (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t'))) {
        trimmed.remove(0, 1);
    }
    while (!trimmed.isEmpty() &&
           (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t'))) {
        trimmed.chop(1);
    }
    return trimmed;
}

bool SettingsView::isSearching() const
{
    return !trimmedQuery(m_searchQuery).isEmpty();
}

// Moves the selection without opening the result's pane or checking the index; the methods that
// use the index check or clamp it against the current results.
void SettingsView::setSearchSelection(int index)
{
    if (m_searchSelection == index) {
        return;
    }
    m_searchSelection = index;
    Q_EMIT searchChanged();
}

void SettingsView::setSearchQuery(const QString& query)
{
    if (m_searchQuery == query) {
        return;
    }
    m_searchQuery = query;
    // The selection, origin and preview are brought up to date before the signal. When a new
    // result is previewed, openSearchResult() signals too, so listeners may run twice for one
    // keystroke.
    searchQueryChanged();
    Q_EMIT searchChanged();
}

// Asks the cache again on each call with a fresh context, so an index kept from an earlier call
// may no longer fit if the model or preferences changed in between.
QList<SettingsSearchResult> SettingsView::searchResults()
{
    QList<SettingsSearchResult> results =
        m_searchCache.index(searchContext()).search(m_searchQuery);
    if (results.size() > kMaxSearchResults) {
        results.resize(kMaxSearchResults);
    }
    return results;
}

SettingsSearchCatalog::Context SettingsView::searchContext() const
{
    SettingsSearchCatalog::Context context;
    // Pacing has a sidebar row here, so its settings are found too.
    context.pacing = true;
    context.orderAndVisibility = m_model.offersOrderAndVisibility();
    context.secondaryClaude = !m_model.secondaryClaudeVMs().isEmpty();
    context.manualProxy = SettingsKeys::proxyMode.read(m_preferences) == QLatin1String("manual");
    context.multiAccount = true;
    context.installsUpdates =
        m_updater.updateSource() == services::AppUpdater::UpdateSource::itself;
    // Without an OpenCode view model the flag keeps the context's default.
    if (const providers::opencode::OpenCodeUsageViewModel* openCode = m_model.openCodeVM()) {
        context.openCodeGo = providers::opencode::isGo(openCode->effectivePlan());
    }
    for (const core::ToolID tool : providerTools()) {
        context.providers.append(
            {core::toRaw(tool), core::displayName(tool), m_model.enabledToolIDs().contains(tool)});
    }
    return context;
}

void SettingsView::searchQueryChanged()
{
    // A new query has new results, so the selection goes back to the first one.
    m_searchSelection = 0;
    if (isSearching()) {
        // Recorded on the first keystroke only. Later ones find a previewed pane on show, and
        // taking that as the origin would lose the user's place.
        if (!m_searchOrigin) {
            m_searchOrigin = shownPane();
        }
        previewSearchSelection();
        return;
    }
    // The flash goes first: going back rebuilds the pane, and rebuildDetail() applies whatever
    // flash is still stored.
    setSearchFlash(std::nullopt);
    m_searchPreviewID.reset();
    restoreSearchOrigin();
}

void SettingsView::previewSearchSelection()
{
    const QList<SettingsSearchResult> results = searchResults();
    // Nothing to preview: the pane stays as it is, but its highlight goes. Clearing the ID also
    // stops a reveal still waiting for the next turn.
    if (m_searchSelection < 0 || m_searchSelection >= results.size()) {
        setSearchFlash(std::nullopt);
        m_searchPreviewID.reset();
        return;
    }
    const SettingsSearchResult& result = results.at(m_searchSelection);
    // Typing on often leaves the same result selected; returning here spares the pane a rebuild
    // and the row a second reveal.
    if (m_searchPreviewID == result.item.id) {
        return;
    }
    openSearchResult(result, true);
}

void SettingsView::restoreSearchOrigin()
{
    if (m_searchMoved && m_searchOrigin) {
        // Copied out because the optional is reset below, after the pane change and its signal
        // have run.
        const SettingsPane origin = *m_searchOrigin;
        ++m_searchPaneReset;
        // The search may have scrolled and lit rows within the origin pane itself.
        // setSelectedPane() would return early for an equal pane, so it is rebuilt directly to
        // start afresh.
        if (m_selectedPane == origin) {
            rebuildDetail();
        } else {
            setSelectedPane(origin);
        }
    }
    m_searchOrigin.reset();
    m_searchMoved = false;
}

// Shows a result's pane and, if it names an anchor, the row in it. A preview marks the search as
// having moved the view, so clearing the query goes back. A submitted result becomes the new
// origin, so clearing the query stays there. A destination that matches no pane changes nothing.
void SettingsView::openSearchResult(const SettingsSearchResult& result, bool preview)
{
    const std::optional<SettingsPane> pane = SettingsPane::fromDestination(result.item.destination);
    if (!pane) {
        return;
    }
    m_searchPreviewID = result.item.id;
    setSelectedPane(*pane);
    if (preview) {
        m_searchMoved = true;
    } else {
        m_searchOrigin = *pane;
        m_searchMoved = false;
    }
    if (result.item.anchor) {
        // The serial tells apart two reveals of the same anchor: previewing and then submitting a
        // row in one turn gives, say, serials 1 and 2, and the timer holding 1 finds itself
        // outdated.
        m_searchReveal =
            SearchReveal{*result.item.anchor, m_searchReveal ? m_searchReveal->serial + 1 : 1};
        const SearchReveal reveal = *m_searchReveal;
        const QString id = result.item.id;
        // Next turn: the newly selected pane's rows are laid out by then. A query typed on
        // meanwhile (one that finds nothing, say) has moved on: its result is not lit.
        QTimer::singleShot(0, this, [this, reveal, id] {
            if (m_searchReveal == reveal && m_searchPreviewID == id) {
                revealSearchAnchor(reveal.anchor);
            }
        });
    } else {
        setSearchFlash(std::nullopt);
    }
    Q_EMIT searchChanged();
}

void SettingsView::moveSearchSelection(int step)
{
    const QList<SettingsSearchResult> results = searchResults();
    if (results.isEmpty()) {
        return;
    }
    // Stops at the ends instead of wrapping: with 5 results, a step of 1 from index 4 stays at 4.
    // The empty case has returned above, as clamp needs an upper bound not below 0.
    m_searchSelection =
        std::clamp(m_searchSelection + step, 0, static_cast<int>(results.size()) - 1);
    previewSearchSelection();
    Q_EMIT searchChanged();
}

// Looks the results up again rather than trusting the index, so submitting with no results does
// nothing.
void SettingsView::submitSearch()
{
    const QList<SettingsSearchResult> results = searchResults();
    if (m_searchSelection >= 0 && m_searchSelection < results.size()) {
        openSearchResult(results.at(m_searchSelection), false);
    }
}

void SettingsView::requestSearchFocus()
{
    ++m_searchFocusRequest;
    Q_EMIT searchFocusRequested();
}

// Keeps the model's tool order and drops tools that have no provider or are not supported.
// Disabled tools stay in; searchContext() records for each whether it is enabled.
QList<core::ToolID> SettingsView::providerTools() const
{
    QList<core::ToolID> tools;
    for (const core::ToolID tool : m_model.toolOrder()) {
        if (m_model.provider(tool) && core::supportedToolSet().contains(tool)) {
            tools.append(tool);
        }
    }
    return tools;
}

void SettingsView::consumeProviderRequest()
{
    const std::optional<core::ToolID> tool = m_controller.requestedProvider();
    if (!tool) {
        return;
    }
    // Cleared before the pane changes, so the request is served once even if a listener of that
    // change leads back here.
    m_controller.setRequestedProvider(std::nullopt);
    setSelectedPane(SettingsPane::provider(*tool));
}

// Moves a tool by `offset` places among the visible ones while hidden tools keep their slots in
// the full order. None means the tool is not visible or would leave the list. Each visible tool
// must occur exactly once in `order`, since `next` counts through them in step.
std::optional<QList<core::ToolID>> SettingsView::movedToolOrder(core::ToolID tool, int offset,
                                                                const QList<core::ToolID>& visible,
                                                                const QList<core::ToolID>& order)
{
    const qsizetype index = visible.indexOf(tool);
    if (index < 0) {
        return std::nullopt;
    }
    const qsizetype target = index + offset;
    if (target < 0 || target >= visible.size()) {
        return std::nullopt;
    }
    // Moved, not swapped: a move by several places keeps the others' order.
    QList<core::ToolID> moved = visible;
    moved.move(index, target);
    QList<core::ToolID> result;
    qsizetype next = 0;
    for (const core::ToolID entry : order) {
        // With order A B C D, B hidden and A moved by 2, `moved` is C D A. The visible slots take
        // these in turn and B stays put, giving C B D A.
        result.append(visible.contains(entry) ? moved.at(next++) : entry);
    }
    return result;
}

// The flash is stored even when there is no pane yet, because rebuildDetail() applies it to the
// next one.
void SettingsView::setSearchFlash(std::optional<QString> flash)
{
    m_searchFlash = std::move(flash);
    if (m_paneHost) {
        applySettingsFlash(*m_paneHost, m_searchFlash, true, m_reduceMotion);
    }
}

// Sets `scrolled` on both paths, so it must not be null. The returned widget may have no parent
// yet; the caller places it.
QWidget* SettingsView::makePaneContent(const SettingsPane& pane, bool* scrolled)
{
    if (const SettingsPaneEntry* entry = SettingsPaneRegistry::find(pane.kind)) {
        *scrolled = entry->scrolled;
        return entry->make(*this, pane);
    }
    *scrolled = true;
    return placeholderPane(pane);
}

// Replaces the header and pane with new ones for shownPane(). Scroll position and any state kept
// in the old widgets are lost, so callers avoid it when the pane has not changed, except to reset
// it.
void SettingsView::rebuildDetail()
{
    const SettingsPane pane = shownPane();
    // Later: the click that asked for the new pane may come from inside the old one.
    for (QWidget* old : {static_cast<QWidget*>(m_header), m_paneHost.data()}) {
        if (old) {
            // Deletion waits for the event loop, so the old widgets are hidden and taken out of
            // the layout now; otherwise they would share the column with the new ones until then.
            old->hide();
            m_detail->removeWidget(old);
            old->deleteLater();
        }
    }
    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(16, 16, 16, 6);
    header->setSpacing(11);
    header->addWidget(makeSettingsPaneIcon(pane, 22, m_header));
    auto* title = new SettingsLabel(pane.title(), 20, QFont::Bold, 1.0, m_header);
    title->setObjectName(QStringLiteral("paneTitle"));
    header->addWidget(title, 1);
    m_detail->addWidget(m_header);

    bool scrolled = true;
    QWidget* content = makePaneContent(pane, &scrolled);
    m_paneContent = content;
    if (scrolled) {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Always there: a bar that comes and goes narrows the rows after their wrapped
        // titles were measured.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        // The scroll area takes ownership of the content, so deleting m_paneHost later deletes
        // both.
        scroll->setWidget(content);
        kit::keepWideEnough(*scroll);
        m_paneScroll = scroll;
        m_paneHost = scroll;
    } else {
        content->setParent(this);
        // A null scroll area tells revealSearchAnchor() that this pane can be lit but not
        // scrolled.
        m_paneScroll = nullptr;
        m_paneHost = content;
    }
    m_detail->addWidget(m_paneHost, 1);
    applySettingsFlash(*m_paneHost, m_searchFlash, false, m_reduceMotion);
}

void SettingsView::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    // The pane's own controls read it from here.
    setProperty(kReduceMotionProperty, reduce);
}

// Scrolls to the first widget carrying the anchor, then lights it. An anchor that no widget
// carries leaves the scroll position alone.
void SettingsView::revealSearchAnchor(const QString& anchor)
{
    if (!m_paneHost) {
        return;
    }
    QWidget* target = nullptr;
    for (QWidget* view : m_paneHost->findChildren<QWidget*>()) {
        if (settingsAnchor(*view) == anchor) {
            target = view;
            break;
        }
    }
    if (target && m_paneScroll && m_paneScroll->widget()) {
        // Centred in the visible part, as far as the content allows.
        const QPoint top = target->mapTo(m_paneScroll->widget(), QPoint(0, 0));
        // A row at 500 that is 40 high, in a viewport of 400, gives 500 + 20 - 200 = 320. A row at
        // 100 gives -80, which the clamp below raises to the bar's minimum.
        const int centre = top.y() + target->height() / 2 - m_paneScroll->viewport()->height() / 2;
        QScrollBar* bar = m_paneScroll->verticalScrollBar();
        // An earlier glide is dropped, or it would keep pulling the bar towards its own target.
        if (m_revealScroll) {
            m_revealScroll->deleteLater();
            m_revealScroll = nullptr;
        }
        const int end = std::clamp(centre, bar->minimum(), bar->maximum());
        if (m_reduceMotion || end == bar->value()) {
            bar->setValue(centre);
        } else {
            // Critically damped: the pane glides there without overshooting.
            auto* scroll = new kit::SpringAnimation(kit::Spring{0.28, 1.0}, bar);
            scroll->setStartValue(bar->value());
            scroll->setEndValue(end);
            connect(scroll, &QVariantAnimation::valueChanged, bar,
                    [bar](const QVariant& value) { bar->setValue(value.toInt()); });
            m_revealScroll = scroll;
            scroll->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    setSearchFlash(anchor);
}

} // namespace quillmere::ui::settings
