/*
 * Shows the search field above two stacked pages, the pane list with its footer and the search
 * results. SettingsView holds the query, the results and both selections; typing and clicks are
 * passed to it, and its signals make this widget redraw. A new result list means new rows: running
 * moves are ended, the rows are built and laid out, the highlight is placed, and then rows may
 * move from their old positions. With reduced motion these changes happen at once.
 */
#include "ui/settings/SettingsSidebar.h"

#include "model/AppViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/Spring.h"
#include "ui/kit/SymbolBounce.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsIcons.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsSearchField.h"
#include "ui/settings/SettingsView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::ui::settings {
namespace {

using PaneKind = SettingsPane::Kind;

// The vertical bar is always on, so the rows do not change width when a list grows past the
// visible height.
QScrollArea* sidebarScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// The column has no parent yet; the caller hands it to a scroll area, which then owns it. The
// layout comes back through the pointer so that rows can be added.
QWidget* sidebarColumn(QVBoxLayout** layout, int bottom)
{
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    *layout = new QVBoxLayout(column);
    (*layout)->setContentsMargins(12, 2, 12, bottom);
    (*layout)->setSpacing(2);
    return column;
}

// The title of a result, its matched characters in semibold.
QString highlightedTitleHtml(const SettingsSearchResult& result)
{
    const QString& title = result.item.title;
    QString html;
    int cursor = 0;
    // Ranges count characters of the plain title, so the title is cut first and each piece escaped
    // after that; escaping "Order & Visibility" beforehand would shift every position behind the
    // ampersand. A range that overlaps the previous one or runs past the end is skipped.
    for (const SearchRange& range : result.titleHighlights) {
        if (range.start < cursor || range.end > title.size()) {
            continue;
        }
        html += title.mid(cursor, range.start - cursor).toHtmlEscaped();
        html += QStringLiteral("<span style=\"font-weight:600\">") +
                title.mid(range.start, range.end - range.start).toHtmlEscaped() +
                QStringLiteral("</span>");
        cursor = range.end;
    }
    html += title.mid(cursor).toHtmlEscaped();
    return html;
}

} // namespace

SettingsSidebar::SettingsSidebar(SettingsView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_field = new SettingsSearchField(this);
    m_field->setMinimumHeight(28);
    auto* fieldBox = new QVBoxLayout;
    // The desktop's own title bar sits above, so no room is kept for window buttons.
    fieldBox->setContentsMargins(12, 12, 12, 8);
    fieldBox->addWidget(m_field);
    column->addLayout(fieldBox);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    auto* listPage = new QWidget;
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_listScroll = sidebarScroll(listPage);
    listColumn->addWidget(m_listScroll, 1);
    listColumn->addWidget(makeFooter());
    // The order of adding fixes the page numbers: the list is 0 and the results are 1, and
    // showsResults and refreshResults depend on that.
    m_pages->addWidget(listPage);
    m_resultsScroll = sidebarScroll(this);
    m_pages->addWidget(m_resultsScroll);

    m_field->onMove = [this](int step) { m_view.moveSearchSelection(step); };
    m_field->onSubmit = [this] { m_view.submitSearch(); };
    // This closes a loop with refreshResults, which writes the view's query back into the field;
    // the loop ends because it writes only a text that differs.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_view.setSearchQuery(text); });
    connect(&m_view, &SettingsView::searchChanged, this, &SettingsSidebar::refreshResults);
    connect(&m_view, &SettingsView::selectedPaneChanged, this, &SettingsSidebar::refreshSelection);
    connect(&m_view, &SettingsView::searchFocusRequested, m_field,
            &SettingsSearchField::requestFocus);
    app::AppViewModel& model = m_view.appViewModel();
    // One loop can hold these signals only while they share a signature, since the list needs a
    // single pointer type.
    for (const auto signal :
         {&app::AppViewModel::toolOrderChanged, &app::AppViewModel::enabledToolIDsChanged,
          &app::AppViewModel::secondaryAccountsChanged}) {
        connect(&model, signal, this, &SettingsSidebar::rebuildPaneList);
    }
    // The signals report later changes only, so the starting state is drawn here.
    rebuildPaneList();
    refreshResults();
}

bool SettingsSidebar::showsResults() const
{
    return m_pages->currentIndex() == 1;
}

// Empty in the pane list, and also while there are results, because refreshResults clears the text
// before it builds rows.
QString SettingsSidebar::noResultsText() const
{
    return showsResults() ? m_noResultsText : QString();
}

// Builds a whole new column and swaps it in, rather than editing the old one. m_paneRows is
// emptied first, since its rows go away with the old column, and refreshSelection runs last
// because new rows know nothing of the selected pane.
void SettingsSidebar::rebuildPaneList()
{
    m_paneRows.clear();
    QVBoxLayout* list = nullptr;
    QWidget* content = sidebarColumn(&list, 16);
    const auto add = [this, list](PaneKind kind, const char* title, const char* symbol,
                                  const QColor& color) {
        addPaneRow(list, SettingsPane::of(kind), QString::fromUtf8(title),
                   QString::fromUtf8(symbol), color);
    };
    add(PaneKind::General, "General", "gearshape.fill", SettingsPalette::stone());
    // Nothing else opens the Pacing pane, and its target and work hours are set nowhere else.
    add(PaneKind::Pacing, "Pacing", "gauge.with.needle", SettingsPalette::green());
    add(PaneKind::Notifications, "Notifications", "bell.badge.fill", SettingsPalette::rose());
    add(PaneKind::Network, "Network", "network", SettingsPalette::sky());
    add(PaneKind::Agents, "Use with your agent", "terminal.fill", SettingsPalette::clay());
    list->addSpacing(12);
    add(PaneKind::Account, "Account", "person.crop.circle.fill", SettingsPalette::orange());
    add(PaneKind::About, "About", "info.circle.fill", SettingsPalette::stone());
    auto* header =
        new SettingsLabel(QStringLiteral("Providers").toUpper(), 11, QFont::DemiBold, 0.6, content);
    header->setContentsMargins(8, 12, 8, 2);
    list->addWidget(header);
    if (m_view.appViewModel().offersOrderAndVisibility()) {
        add(PaneKind::ProvidersOrder, "Order & Visibility", "slider.horizontal.3",
            SettingsPalette::indigo());
    }
    add(PaneKind::MultiAccount, "Multi-Account", "person.2.fill", SettingsPalette::teal());
    add(PaneKind::UsagePool, "Usage Pool", "rectangle.3.group", SettingsPalette::violet());
    for (const core::ToolID tool : m_view.providerTools()) {
        addToolRow(list, tool);
    }
    list->addStretch(1);
    // Read before the old column is taken out, to carry the scroll position over to the new one.
    const int scrolled = m_listScroll->verticalScrollBar()->value();
    // takeWidget gives up ownership, so the old column has to be deleted here.
    if (QWidget* old = m_listScroll->takeWidget()) {
        old->deleteLater();
    }
    m_listScroll->setWidget(content);
    m_listScroll->verticalScrollBar()->setValue(scrolled);
    refreshSelection();
}

// A click only tells the view which pane is wanted. The row's own look changes when
// selectedPaneChanged comes back and refreshSelection runs.
void SettingsSidebar::addPaneRow(QVBoxLayout* list, const SettingsPane& pane, const QString& title,
                                 const QString& symbol, const QColor& color)
{
    auto* row = new SidebarRowButton(list->parentWidget());
    row->setText(title);
    row->content()->addWidget(new SectionIcon(symbol, color, 22, row));
    row->content()->addWidget(new SettingsLabel(title, 13, QFont::Normal, 1.0, row), 1);
    list->addWidget(row);
    m_paneRows.append({row, pane});
    // The pane is captured by value: the reference passed in is bound to a temporary that is gone
    // by the time of a click.
    connect(row, &QAbstractButton::clicked, this, [this, pane] { m_view.setSelectedPane(pane); });
}

void SettingsSidebar::addToolRow(QVBoxLayout* list, core::ToolID tool)
{
    const SettingsPane pane = SettingsPane::provider(tool);
    auto* row = new SidebarRowButton(list->parentWidget());
    row->setText(core::displayName(tool));
    row->content()->addWidget(new ProviderSidebarIcon(tool, 22, row));
    row->content()->addWidget(
        new SettingsLabel(core::displayName(tool), 13, QFont::Normal, 1.0, row), 1);
    list->addWidget(row);
    m_paneRows.append({row, pane});
    connect(row, &QAbstractButton::clicked, this, [this, pane] { m_view.setSelectedPane(pane); });
}

// Goes through all rows, so the previous selection is cleared too. If the selected pane has no
// row, none is marked.
void SettingsSidebar::refreshSelection()
{
    for (const auto& [row, pane] : m_paneRows) {
        row->setSelected(m_view.selectedPane() == pane);
    }
}

// Brings the sidebar in line with the view's search state, in one of three ways: back to the pane
// list when no search is on, moving just the highlight when the results are the same, or else
// building the result column anew.
void SettingsSidebar::refreshResults()
{
    // setText puts the cursor at the end and drops the undo history, so it must not run for text
    // the user has just typed.
    if (m_field->text() != m_view.searchQuery()) {
        m_field->setText(m_view.searchQuery());
    }
    if (!m_view.isSearching()) {
        stopResultRows();
        m_resultRows.clear();
        m_shownResults.clear();
        m_noResultsText.clear();
        // Without a stored trigger, the first empty result of the next search shows its glass
        // without a bounce.
        m_noResultsTrigger.reset();
        m_pages->setCurrentIndex(0);
        return;
    }
    const QList<SettingsSearchResult> results = m_view.searchResults();
    // The comparison includes scores and highlights, so a further letter usually means new rows.
    // Empty results never take this path, because their message quotes the query, which may have
    // changed.
    if (m_pages->currentIndex() == 1 && !results.isEmpty() && results == m_shownResults) {
        // Only the selection moved: the highlight glides to it.
        placeSearchMark(!m_view.reduceMotion());
        return;
    }
    // Where the shown rows sit in the viewport, by result, for the list's move.
    QHash<QString, int> oldTops;
    // Has to come before stopResultRows, which puts rows at their targets. Taken now, the
    // positions are those on screen, so typing during a move continues it without a jump.
    if (m_pages->currentIndex() == 1 && !m_view.reduceMotion()) {
        const int scrolled = m_resultsScroll->verticalScrollBar()->value();
        for (qsizetype i = 0; i < m_resultRows.size() && i < m_shownResults.size(); ++i) {
            oldTops.insert(m_shownResults.at(i).item.id, m_resultRows.at(i)->y() - scrolled);
        }
    }
    stopResultRows();
    m_resultRows.clear();
    m_noResultsText.clear();
    if (!results.isEmpty()) {
        m_noResultsTrigger.reset();
    }
    // Runs parallel to m_resultRows: entry i belongs to row i. animateResultRows looks up ids by
    // that index.
    m_shownResults = results;
    QVBoxLayout* list = nullptr;
    QWidget* content = sidebarColumn(&list, 16);
    // Made before the rows, so it lies beneath them.
    m_searchMark = results.isEmpty() ? nullptr : new SearchSelectionMark(content);
    // The old rows live on until their deferred deletion; with this pointer cleared, eventFilter
    // no longer lets them steer the highlight.
    m_markedRow = nullptr;
    if (results.isEmpty()) {
        // The glass's room to bounce into takes its share of the top padding.
        list->setContentsMargins(16, 24 - static_cast<int>(kit::kSymbolBounceHeight), 16, 16);
        list->addWidget(makeNoResults(m_view.searchQuery()));
    }
    for (qsizetype i = 0; i < results.size(); ++i) {
        const SettingsSearchResult& result = results.at(i);
        auto* row = new SidebarRowButton(content);
        row->setText(result.item.title);
        // A destination that names no known pane gives a row without an icon.
        if (const std::optional<SettingsPane> pane =
                SettingsPane::fromDestination(result.item.destination)) {
            row->content()->addWidget(makeSettingsPaneIcon(*pane, 22, row));
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = new SettingsLabel(QString(), 13, QFont::Normal, 1.0, row);
        title->setTextFormat(Qt::RichText);
        title->setText(highlightedTitleHtml(result));
        texts->addWidget(title);
        if (!result.item.isPage) {
            QString subtitle = result.item.page;
            // Tells why the entry is listed when a choice of the setting matched instead of its
            // title.
            if (result.matchedOption) {
                subtitle += QStringLiteral(" · ") + *result.matchedOption;
            }
            texts->addWidget(new SettingsLabel(subtitle, 11, QFont::Normal, 0.6, row));
        }
        row->content()->addLayout(texts, 1);
        row->setAccessibleName(result.item.isPage
                                   ? result.item.title
                                   : result.item.title + QStringLiteral(", ") + result.item.page);
        list->addWidget(row);
        m_resultRows.append(row);
        const int index = static_cast<int>(i);
        // Index and result are copied, because the local list ends with this call. The selection
        // is set first, so the highlight is on the clicked row when the result opens.
        connect(row, &QAbstractButton::clicked, this, [this, index, result] {
            m_view.setSearchSelection(index);
            m_view.openSearchResult(result, false);
        });
    }
    list->addStretch(1);
    // Later: a click on one of the old rows may be what changed the results.
    if (QWidget* old = m_resultsScroll->takeWidget()) {
        old->deleteLater();
    }
    // Read before the page is switched. Rows move only from one result list to the next, not when
    // the results page first appears.
    const bool wasShowingResults = m_pages->currentIndex() == 1;
    m_resultsScroll->setWidget(content);
    m_pages->setCurrentIndex(1);
    // Rows get their positions only when the layout runs. Without this, the highlight and the
    // start of the moves would use coordinates not yet set.
    content->layout()->activate();
    // The mark is new and has no earlier place to glide from, so it goes straight to its row.
    placeSearchMark(false);
    if (wasShowingResults && !m_view.reduceMotion() && !m_resultRows.isEmpty()) {
        animateResultRows(oldTops);
    }
}

// Sets up a move for each row whose place changed and a fade for each result that was not shown
// before. Needs the new rows laid out, since their present positions are the targets.
void SettingsSidebar::animateResultRows(const QHash<QString, int>& oldTops)
{
    const int scrolled = m_resultsScroll->verticalScrollBar()->value();
    for (qsizetype i = 0; i < m_resultRows.size(); ++i) {
        SidebarRowButton* row = m_resultRows.at(i);
        const auto old = oldTops.constFind(m_shownResults.at(i).item.id);
        if (old == oldTops.constEnd()) {
            auto* fade = new QGraphicsOpacityEffect(row);
            fade->setOpacity(0);
            row->setGraphicsEffect(fade);
            // It comes down into place from a little above.
            m_movingRows.append({row, row->y() - 6, row->y(), true});
        } else if (*old + scrolled != row->y()) {
            m_movingRows.append({row, *old + scrolled, row->y(), false});
        }
    }
    // An entry in m_movingRows counts as movement in isResultListMoving, and with none there is
    // nothing for the spring to end.
    if (m_movingRows.isEmpty()) {
        return;
    }
    if (!m_listMove) {
        // The list's own spring: brisk, hardly overshooting.
        m_listMove = new kit::SpringAnimation(kit::Spring{0.22, 0.85}, this);
        m_listMove->setStartValue(0.0);
        m_listMove->setEndValue(1.0);
        connect(m_listMove, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { stepResultRows(value.toDouble()); });
        connect(m_listMove, &QAbstractAnimation::finished, this, [this] { stopResultRows(); });
    }
    // Puts the rows at their starting places right away, so they are not painted at their targets
    // before the first step.
    stepResultRows(0.0);
    m_listMove->start();
}

void SettingsSidebar::stepResultRows(double share)
{
    for (const MovingRow& moving : std::as_const(m_movingRows)) {
        if (!moving.row) {
            continue;
        }
        // The share can pass 1 when the spring overshoots, and the row then goes briefly beyond
        // its target: from 100 to 40, a share of 1.02 gives 39 after rounding. Opacity has no such
        // room, hence the clamp.
        const double top = moving.fromTop + (moving.toTop - moving.fromTop) * share;
        moving.row->move(moving.row->x(), static_cast<int>(std::lround(top)));
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(moving.row->graphicsEffect())) {
            fade->setOpacity(std::clamp(share, 0.0, 1.0));
        }
    }
}

// Ends a move by putting the rows at their targets, whether the spring has finished or new results
// cut it short. Calling it with nothing moving is harmless.
void SettingsSidebar::stopResultRows()
{
    if (m_listMove) {
        m_listMove->stop();
    }
    // Emptied before the rows are placed, so isResultListMoving already says no while they land.
    const QList<MovingRow> moving = std::exchange(m_movingRows, {});
    for (const MovingRow& entry : moving) {
        if (!entry.row) {
            continue;
        }
        entry.row->move(entry.row->x(), entry.toTop);
        if (entry.fadesIn) {
            // Removing the effect also deletes it, and the row is painted directly again.
            entry.row->setGraphicsEffect(nullptr);
        }
    }
}

bool SettingsSidebar::isResultListMoving() const
{
    return !m_movingRows.isEmpty();
}

// Puts the highlight behind the selected row, gliding there if asked. Without a mark or with a
// selection outside the rows it hides what there is and leaves the scroll position alone.
void SettingsSidebar::placeSearchMark(bool glide)
{
    const int selection = m_view.searchSelection();
    if (!m_searchMark || selection < 0 || selection >= m_resultRows.size()) {
        if (m_searchMark) {
            m_searchMark->hide();
        }
        return;
    }
    SidebarRowButton* row = m_resultRows.at(selection);
    // Only the marked row is watched; otherwise the moves of a former one would go on reaching
    // eventFilter. Installing the filter again on the same row does not double it.
    if (m_markedRow && m_markedRow != row) {
        m_markedRow->removeEventFilter(this);
    }
    m_markedRow = row;
    // Rows move when the list is laid out or the window resized; the highlight follows.
    row->installEventFilter(this);
    if (!m_markGlide) {
        // The selection's spring: quick, with a slight overshoot.
        m_markGlide = new kit::SpringAnimation(kit::Spring{0.3, 0.78}, this);
        connect(m_markGlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            // The spring outlives the marks: each new list has its own mark, and an empty one has
            // none.
            if (m_searchMark) {
                m_searchMark->setGeometry(value.toRectF().toRect());
            }
        });
    }
    // Stopped in both cases, or a running glide would overwrite the geometry set below. A new
    // glide starts from where the mark is now, so a quick second key press turns it midway.
    m_markGlide->stop();
    if (glide && m_searchMark->isVisible() && m_searchMark->geometry() != row->geometry()) {
        m_markGlide->setStartValue(QRectF(m_searchMark->geometry()));
        m_markGlide->setEndValue(QRectF(row->geometry()));
        m_markGlide->start();
    } else {
        m_searchMark->setGeometry(row->geometry());
        m_searchMark->show();
    }
    // Just far enough to show the highlighted row.
    m_resultsScroll->ensureWidgetVisible(row, 0, 4);
}

bool SettingsSidebar::isSearchMarkGliding() const
{
    return m_markGlide && m_markGlide->state() == QAbstractAnimation::Running;
}

bool SettingsSidebar::eventFilter(QObject* watched, QEvent* event)
{
    // A move or resize during a glide only shifts its end, so the glide runs on to the row's new
    // place; otherwise the mark follows at once. This also keeps it on its row while
    // stepResultRows moves the list. The event is passed on, not consumed.
    if (watched == m_markedRow && m_searchMark &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        if (isSearchMarkGliding()) {
            m_markGlide->setEndValue(QRectF(m_markedRow->geometry()));
        } else {
            m_searchMark->setGeometry(m_markedRow->geometry());
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* SettingsSidebar::makeFooter()
{
    auto* footer = new QWidget(this);
    // Clicks on the footer go through to the widget beneath.
    footer->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 16, 14, 12);
    row->setSpacing(9);
    auto* icon = new QLabel(footer);
    const qreal ratio = devicePixelRatioF();
    // The image is made in device pixels and then told its ratio, so it stays 36 wide on screen
    // and sharp: at a ratio of 1.5 it has 54 pixels.
    QPixmap pixmap = QPixmap::fromImage(appIconImage(static_cast<int>(36 * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    icon->setPixmap(pixmap);
    icon->setFixedSize(36, 36);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new SettingsLabel(QStringLiteral("Quillmere"), 12, QFont::DemiBold, 1.0, footer);
    name->setWordWrap(false);
    texts->addWidget(name);
    auto* version =
        new SettingsLabel(QStringLiteral("Version ") + QStringLiteral(QUILLMERE_VERSION), 10,
                          QFont::Normal, 0.6, footer);
    version->setWordWrap(false);
    texts->addWidget(version);
    row->addLayout(texts, 1);
    return footer;
}

// Builds the note for an empty result and keeps its message for noResultsText. It also decides on
// the bounce, by comparing this query with the one the previous note answered.
QWidget* SettingsSidebar::makeNoResults(const QString& query)
{
    auto* note = new QWidget;
    auto* column = new QVBoxLayout(note);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* glass = new system::SymbolView(QStringLiteral("magnifyingglass"), 22,
                                         system::SymbolTint::Tertiary, note);
    m_noResultsGlass = glass;
    // Reserves space above the symbol for the bounce to lift into; refreshResults takes the same
    // height off the top margin, so the symbol does not sit lower.
    glass->setHeadroom(static_cast<int>(kit::kSymbolBounceHeight));
    column->addWidget(glass, 0, Qt::AlignHCenter);
    // The glass bounces when the query it answers changes; with reduced motion the query it
    // follows is always empty, so it stays still.
    const QString trigger = m_view.reduceMotion() ? QString() : query;
    // Going from one query without results to another bounces the glass. The first such query does
    // not, as the trigger is still unset, and refreshResults resets it once something is found.
    if (m_noResultsTrigger && *m_noResultsTrigger != trigger) {
        QVariantAnimation* bounce = kit::symbolBounce(glass);
        connect(bounce, &QVariantAnimation::valueChanged, glass,
                [glass](const QVariant& lift) { glass->setLift(lift.toDouble()); });
        bounce->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_noResultsTrigger = trigger;
    column->addSpacing(4);
    auto* title = new SettingsLabel(QStringLiteral("No Results"), 13, QFont::DemiBold, 1.0, note);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    // The message quotes the trimmed query, while the trigger above keeps it as given.
    m_noResultsText = QStringLiteral("Nothing in Settings matches \u201C") +
                      SettingsView::trimmedQuery(query) + QStringLiteral("\u201D.");
    auto* text = new SettingsLabel(m_noResultsText, 11, QFont::Normal, 0.6, note);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    return note;
}

// Set in makeNoResults, so it refers to the glass of the latest note.
system::SymbolView* SettingsSidebar::noResultsGlass() const
{
    return m_noResultsGlass;
}

} // namespace quillmere::ui::settings
