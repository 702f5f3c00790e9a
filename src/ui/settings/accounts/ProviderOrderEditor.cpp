/*
 * Shows the enabled tools as rows that can be dragged, with draggable account rows inside them,
 * and writes the resulting orders back to the model and the account preferences. Change signals
 * lead to requestRebuild, which replaces the rows, or waits while a drag is under way. A drag
 * changes only a live order held here (m_displayOrder or m_accountDisplayOrders), and placeRows
 * moves the rows to match; the release stores that order and rebuilds. Across a rebuild, rowPlaces
 * and resumePlaces hand the old rows' positions and motions to the new ones, so the list does not
 * jump.
 */
#include "ui/settings/accounts/ProviderOrderEditor.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AccountTagColor.h"
#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/AccountTagColorPicker.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/SpringGlide.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/accounts/AccountManagementRow.h"
#include "ui/settings/accounts/ProviderOrderEditorParts.h"
#include "ui/settings/accounts/ProviderOrderRowHeader.h"
#include "ui/settings/providers/NotSetUpHideRow.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quillmere::ui::settings {

namespace {

namespace Layout = ProviderOrderLayout;
using accounts::AccountKind;
using accounts::AppAccount;
using core::ToolID;
using order_editor::kShowHomeTab;
using order_editor::PlacedList;
using order_editor::points;
using order_editor::ProviderOrderRow;

// None marks a tool without accounts of its own: localAccounts and remoteAccounts then return
// empty lists, so its count is 0.
std::optional<AccountKind> accountKind(ToolID tool)
{
    switch (tool) {
    case ToolID::Claude:
        return AccountKind::Claude;
    case ToolID::Codex:
        return AccountKind::Codex;
    case ToolID::Cursor:
        return AccountKind::Cursor;
    default:
        return std::nullopt;
    }
}

} // namespace

ProviderOrderEditor::ProviderOrderEditor(app::AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_rename(new AccountRenameState(this))
    , m_notSetUp(new NotSetUpHideRow(model, this))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 8, 16, 16);
    m_displayOrder = m_model.resolvedToolOrder();
    rebuild();
    // During a drag the live order belongs to the pointer, so a changed stored order is not copied
    // over it. A spring already in m_nextGlide, such as the one move() sets, is kept; without one
    // the rows glide on kRowSpring.
    connect(&m_model, &app::AppViewModel::toolOrderChanged, this, [this] {
        if (!m_dragState) {
            m_displayOrder = m_model.resolvedToolOrder();
            if (!m_nextGlide) {
                m_nextGlide = order_editor::kRowSpring;
            }
        }
        requestRebuild();
    });
    for (const auto signal : {&app::AppViewModel::enabledToolIDsChanged,
                              &app::AppViewModel::menuBarEnabledToolIDsChanged,
                              &app::AppViewModel::secondaryAccountsChanged,
                              &app::AppViewModel::isHomeSelectedChanged}) {
        connect(&m_model, signal, this, &ProviderOrderEditor::requestRebuild);
    }
    connect(&m_model.accountDiscovery(), &accounts::AccountDiscoveryService::accountsChanged, this,
            &ProviderOrderEditor::requestRebuild);
    connect(&m_model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &ProviderOrderEditor::requestRebuild);
    connect(&m_model.preferences(), &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kShowHomeTab) {
            requestRebuild();
        }
    });
}

ProviderOrderEditor::~ProviderOrderEditor()
{
    if (m_colorPopup) {
        // The popup may be a child of this editor, destroyed below this destructor: its
        // destroyed() must not reach this editor's members by then.
        disconnect(m_colorPopup, nullptr, this, nullptr);
        m_colorPopup->deleteLater();
    }
}

void ProviderOrderEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The rows take their colours from the palette as they are built: a new look (a window set
    // to dark after the pane was built) builds them again.
    if (event->type() == QEvent::PaletteChange) {
        requestRebuild();
    }
}

// The live order decides the sequence and the enabled set decides membership. With an order of
// Cursor, Claude, Codex and only Claude and Cursor enabled, the result is Cursor, Claude. An empty
// live order falls back to the model's.
QList<ToolID> ProviderOrderEditor::shownTools() const
{
    const QList<ToolID> order =
        m_displayOrder.isEmpty() ? m_model.resolvedToolOrder() : m_displayOrder;
    QList<ToolID> shown;
    for (const ToolID tool : order) {
        if (m_model.enabledToolIDs().contains(tool)) {
            shown.append(tool);
        }
    }
    return shown;
}

QList<ToolID> ProviderOrderEditor::hiddenTools() const
{
    return m_model.orderedDisabledTools();
}

QList<AppAccount> ProviderOrderEditor::localAccounts(ToolID tool) const
{
    const std::optional<AccountKind> kind = accountKind(tool);
    if (!kind) {
        return {};
    }
    QList<AppAccount> list;
    for (const AppAccount& account : m_model.allLocalAccounts()) {
        if (account.kind == *kind) {
            list.append(account);
        }
    }
    return list;
}

QList<sync::OtherMacAccounts::Account> ProviderOrderEditor::remoteAccounts(ToolID tool) const
{
    return accountKind(tool) ? m_model.otherMacAccounts(tool)
                             : QList<sync::OtherMacAccounts::Account>();
}

int ProviderOrderEditor::accountCount(ToolID tool) const
{
    return static_cast<int>(localAccounts(tool).size() + remoteAccounts(tool).size());
}

// None with two or more accounts, as no single colour then stands for the tool. One local account
// gives that account's id, the key its own tag colour is read under; with no local account, even
// if there is one remote, the key is "tool:" plus the raw tool name.
std::optional<QString> ProviderOrderEditor::colorKey(ToolID tool) const
{
    if (accountCount(tool) >= 2) {
        return std::nullopt;
    }
    const QList<AppAccount> local = localAccounts(tool);
    if (!local.isEmpty()) {
        return local.first().id;
    }
    return QStringLiteral("tool:") + core::toRaw(tool);
}

double ProviderOrderEditor::rowHeight(ToolID tool) const
{
    return Layout::rowHeight(accountCount(tool));
}

QList<double> ProviderOrderEditor::shownHeights(const QList<ToolID>& tools) const
{
    QList<double> heights;
    for (const ToolID tool : tools) {
        heights.append(rowHeight(tool));
    }
    return heights;
}

// A dragged row is where the pointer holds it; the others sit at the slot computed from the shown
// rows' heights. A tool not in the shown list gets 0.
double ProviderOrderEditor::rowTop(ToolID tool) const
{
    if (m_dragState && m_dragState->toolID == tool) {
        return m_dragState->currentTopY;
    }
    const QList<ToolID> shown = shownTools();
    const qsizetype index = shown.indexOf(tool);
    return index < 0 ? 0 : Layout::slotTop(shownHeights(shown), static_cast<int>(index));
}

double ProviderOrderEditor::listHeight() const
{
    return Layout::listHeight(shownHeights(shownTools()));
}

// Applies the live drag order to whatever accounts exist now: ids that are gone drop out, and
// accounts unknown to the live order go to the end. A live order of B, A, C over local accounts A,
// B, D gives B, A, D. Without a live order the sequence of localAccounts stands.
QList<AppAccount> ProviderOrderEditor::orderedLocalAccounts(ToolID tool) const
{
    const QList<AppAccount> local = localAccounts(tool);
    const QStringList live = m_accountDisplayOrders.value(core::toRaw(tool));
    if (live.isEmpty()) {
        return local;
    }
    QList<AppAccount> ordered;
    for (const QString& id : live) {
        for (const AppAccount& account : local) {
            if (account.id == id) {
                ordered.append(account);
            }
        }
    }
    for (const AppAccount& account : local) {
        if (!live.contains(account.id)) {
            ordered.append(account);
        }
    }
    return ordered;
}

// Handles one pointer move, with positions in list coordinates. The first accepted call starts the
// drag; later ones move the row's top, derive the slot it now covers and reorder the live list.
// Nothing is stored until dragEnded.
void ProviderOrderEditor::dragChanged(ToolID tool, QPointF start, QPointF current, double rowWidth)
{
    // Drags among the colour button and the switches belong to them.
    if (start.x() >= rowWidth - Layout::kToggleReserveWidth) {
        return;
    }
    QList<ToolID> shown = shownTools();
    const QList<double> heights = shownHeights(shown);
    const bool ownDrag = m_dragState && m_dragState->toolID == tool;
    if (!ownDrag) {
        const qsizetype index = shown.indexOf(tool);
        const double top =
            Layout::slotTop(heights, static_cast<int>(std::max<qsizetype>(index, 0)));
        // Below the top band lies the account section: no row drag there.
        if (start.y() - top >= Layout::kBaseRowHeight || index < 0) {
            return;
        }
        // The offset between the press and the row's top is kept so the row does not jump to the
        // pointer: a press at 112 on a row starting at 100 stores 12, and that stays fixed for the
        // whole drag.
        m_dragState = ProviderRowDragState{tool, static_cast<int>(index), start.y() - top, top};
        // From here the live order holds the shown tools only; dragEnded merges them back into the
        // full order.
        m_displayOrder = shown;
    }
    const double height = rowHeight(tool);
    const double newTop = Layout::draggedTop(current.y(), m_dragState->pointerOffsetY,
                                             Layout::listHeight(heights), height);
    m_dragState->currentTopY = newTop;
    // The target is worked out among the other rows, without the dragged one, which fits
    // QList::move: its target index counts with the item already taken out. Dragging the first of
    // Claude, Codex, Cursor to target 2 gives Codex, Cursor, Claude.
    QList<double> others;
    for (const ToolID other : shown) {
        if (other != tool) {
            others.append(rowHeight(other));
        }
    }
    const int target = Layout::targetIndex(others, newTop);
    if (target != m_dragState->currentIndex) {
        shown.move(m_dragState->currentIndex, target);
        m_displayOrder = shown;
        m_dragState->currentIndex = target;
    }
    if (auto* row = static_cast<ProviderOrderRow*>(m_rows.value(tool))) {
        row->setDragged(true);
    }
    // The others glide on their own spring; the live order's change has nothing more to move.
    placeRows(order_editor::kRowSpring);
}

// Applies the same start test as dragChanged, so a press among the switches ends nothing; the
// state test then drops releases that never became a drag, such as a press below the top band.
void ProviderOrderEditor::dragEnded(ToolID tool, QPointF start, double rowWidth)
{
    if (start.x() >= rowWidth - Layout::kToggleReserveWidth) {
        return;
    }
    if (!m_dragState || m_dragState->toolID != tool) {
        return;
    }
    // Stored while the drag still holds: the order's change is not copied under the pointer, and
    // the one rebuild below lets the row settle from where it was dropped.
    m_model.setToolOrder(Layout::orderAfterDrag(m_model.resolvedToolOrder(),
                                                m_model.enabledToolIDs(), shownTools()));
    // The drag state has to go before the rebuild: while it is set, rowTop returns the dragged
    // position and not the row's slot. m_settlingTool then tells placeRows which row to settle.
    m_dragState.reset();
    m_displayOrder = m_model.resolvedToolOrder();
    m_settlingTool = tool;
    rebuild(std::exchange(m_nextGlide, std::nullopt));
}

// Works like dragChanged, but with account rows of equal pitch and positions relative to the
// account list. The primary account cannot be dragged, and an id that is no longer among the
// tool's accounts is ignored, even in the middle of a drag.
void ProviderOrderEditor::accountDragChanged(ToolID tool, const QString& accountID, QPointF start,
                                             QPointF current)
{
    const QList<AppAccount> ordered = orderedLocalAccounts(tool);
    const auto found =
        std::find_if(ordered.begin(), ordered.end(),
                     [&accountID](const AppAccount& a) { return a.id == accountID; });
    if (found == ordered.end() || found->isPrimary) {
        return;
    }
    const int count = static_cast<int>(ordered.size());
    const QString key = core::toRaw(tool);
    const bool ownDrag = m_accountDragState && m_accountDragState->accountID == accountID;
    if (!ownDrag) {
        const int index = static_cast<int>(found - ordered.begin());
        const double top = index * Layout::kAccountPitch;
        m_accountDragState = AccountRowDragState{accountID, tool, index, start.y() - top, top};
        QStringList ids;
        for (const AppAccount& account : ordered) {
            ids.append(account.id);
        }
        m_accountDisplayOrders.insert(key, ids);
    }
    const Layout::AccountDragStep step = Layout::accountDragStep(
        m_accountDragState->currentIndex, count, current.y(), m_accountDragState->pointerOffsetY);
    m_accountDragState->currentTopY = step.top;
    if (step.newIndex) {
        QStringList live = m_accountDisplayOrders.value(key);
        // The two ids trade places: with P, A, B, index 1 and a new index of 2, the live order
        // becomes P, B, A. currentIndex must follow, because the next step is reckoned from it.
        live.swapItemsAt(m_accountDragState->currentIndex, *step.newIndex);
        m_accountDisplayOrders.insert(key, live);
        m_accountDragState->currentIndex = *step.newIndex;
    }
    // As with providers, the account rows glide on their own spring around the dragged one.
    placeRows(order_editor::kRowSpring);
}

void ProviderOrderEditor::accountDragEnded(ToolID tool)
{
    if (!m_accountDragState || m_accountDragState->toolID != tool) {
        return;
    }
    const QString key = core::toRaw(tool);
    if (m_accountDisplayOrders.contains(key)) {
        QStringList ids;
        // orderedLocalAccounts still sees the live order here, so it has to be read before the
        // entry is removed below. The primary account is left out of what is stored.
        for (const AppAccount& account : orderedLocalAccounts(tool)) {
            if (!account.isPrimary) {
                ids.append(account.id);
            }
        }
        // A drag starts only on an account from localAccounts, which has none for a tool without a
        // kind, so the fallback kind is just a formality. The drag state is still set, so a
        // rebuild requested during this call is put off.
        m_model.accountPreferences().setOrder(ids, accountKind(tool).value_or(AccountKind::Cursor));
    }
    m_settlingAccount = m_accountDragState->accountID;
    m_accountDragState.reset();
    m_accountDisplayOrders.remove(key);
    m_model.rebuildAccounts();
    rebuild(std::exchange(m_nextGlide, std::nullopt));
}

void ProviderOrderEditor::move(ToolID tool, int offset)
{
    const std::optional<QList<ToolID>> order =
        SettingsView::movedToolOrder(tool, offset, shownTools(), m_model.resolvedToolOrder());
    if (!order) {
        return;
    }
    // The change of order rebuilds the list, the rows gliding on this action's spring.
    m_nextGlide = order_editor::kSettleSpring;
    m_model.setToolOrder(*order);
    // If the order did not change and nothing was signalled, the spring would still be waiting and
    // would animate some later, unrelated rebuild.
    m_nextGlide.reset();
}

void ProviderOrderEditor::openColorPicker(ToolID tool)
{
    const std::optional<QString> key = colorKey(tool);
    QWidget* row = m_rows.value(tool);
    QWidget* anchor = row ? row->findChild<QWidget*>(QStringLiteral("colorButton")) : nullptr;
    if (!key || !anchor) {
        return;
    }
    if (m_colorPopup) {
        m_colorPopup->close();
    }
    m_colorPickerToolID = tool;
    accounts::AccountPreferences& preferences = m_model.accountPreferences();
    // Parented to the window and not to the row, so a rebuild that replaces the rows leaves the
    // open picker in place.
    auto* popup = new QFrame(window(), Qt::Popup);
    popup->setObjectName(QStringLiteral("colorPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    popup->setFixedWidth(260);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(new SettingsLabel(core::displayName(tool) + QStringLiteral(" color"), 11,
                                        QFont::DemiBold, 1.0, popup));
    auto* picker = new kit::AccountTagColorPicker(preferences.tagColor(*key), popup);
    // The key is copied when the popup opens, so the choice goes to that key even if the tool's
    // accounts change meanwhile. With the popup as context, the connection ends with it.
    connect(picker, &kit::AccountTagColorPicker::selectionChosen, popup,
            [&preferences, key = *key](std::optional<accounts::AccountTagColor> color) {
                preferences.setTagColor(color, key);
            });
    layout->addWidget(picker);
    layout->addWidget(new SettingsLabel(
        QStringLiteral("Colors its label in the tray, and its charts and switches in the "
                       "popover. Providers can share a color. Monochrome mode leaves the tray "
                       "uncolored."),
        10, QFont::Normal, 0.6, popup));
    connect(popup, &QObject::destroyed, this, [this] { m_colorPickerToolID.reset(); });
    m_colorPopup = popup;
    showPopoverAt(*popup, *anchor);
}

void ProviderOrderEditor::requestRebuild()
{
    // A rebuild under the pointer would drop the row being dragged: it waits for the release.
    if (m_dragState || m_accountDragState) {
        m_rebuildPending = true;
        return;
    }
    rebuild(std::exchange(m_nextGlide, std::nullopt));
}

// Replaces the whole content. Old positions are read before m_rows is cleared; the new rows are
// built, put where the old ones stood, and only then sent to their new places.
void ProviderOrderEditor::rebuild(std::optional<kit::Spring> glide)
{
    m_rebuildPending = false;
    // The old rows are deleted later, so their places can still be read once the new ones stand.
    const RowPlaces before = rowPlaces();
    // The hide row outlives the content, so its Undo line survives the rebuild its Hide causes.
    m_notSetUp->carryTo(this);
    if (m_content) {
        m_content->hide();
        m_column->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_rows.clear();
    m_content = new QWidget(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(2, 2, 2, 2);
    stack->setSpacing(8);
    m_column->addWidget(m_content, 0, Qt::AlignTop);
    const QList<ToolID> shown = shownTools();
    if (shown.isEmpty()) {
        auto* empty = new SettingsLabel(QStringLiteral("No detected providers yet."), 12,
                                        QFont::Normal, 0.6, m_content);
        empty->setObjectName(QStringLiteral("noProviders"));
        empty->setContentsMargins(0, 8, 0, 8);
        stack->addWidget(empty);
        return;
    }
    stack->addWidget(overviewTabRow());
    stack->addWidget(m_notSetUp);
    m_notSetUp->show();
    stack->addWidget(columnHeader());
    auto* list = new PlacedList(m_content);
    list->place = [this] { placeRows(); };
    m_list = list;
    m_list->setObjectName(QStringLiteral("providerList"));
    m_list->setFixedHeight(points(listHeight() + order_editor::kDragShadowReach));
    int menuBarShown = 0;
    for (const ToolID tool : shown) {
        menuBarShown += m_model.menuBarEnabledToolIDs().contains(tool) ? 1 : 0;
    }
    for (const ToolID tool : shown) {
        m_rows.insert(tool, providerRow(tool, static_cast<int>(shown.size()), menuBarShown));
    }
    // The list's room for a shadow stands in for the gap to the hidden section.
    auto* tail = new QVBoxLayout;
    tail->setSpacing(0);
    tail->addWidget(m_list);
    if (!hiddenTools().isEmpty()) {
        tail->addWidget(hiddenSection());
    }
    stack->addLayout(tail);
    // resumePlaces must run first so that placeRows starts its glides from the old positions, and
    // the settling marks are cleared last because placeRows reads them.
    resumePlaces(before);
    placeRows(glide);
    m_settlingTool.reset();
    m_settlingAccount.reset();
}

// Sends each tool row and account row to its target. A dragged row gets no spring and sticks to
// the pointer; a row just dropped uses kSettleSpring; the rest take the spring passed in, or jump
// without one.
void ProviderOrderEditor::placeRows(std::optional<kit::Spring> spring)
{
    if (!m_list) {
        return;
    }
    // The row just dropped settles on a spring of its own and stays above the others meanwhile;
    // with reduced motion every row goes straight to its place.
    const bool still = settingsReduceMotion(*this);
    const auto springFor = [spring, still](bool settles) -> std::optional<kit::Spring> {
        if (still) {
            return std::nullopt;
        }
        return settles ? std::optional(order_editor::kSettleSpring) : spring;
    };
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
        auto* row = static_cast<ProviderOrderRow*>(it.value());
        const bool dragged = m_dragState && m_dragState->toolID == it.key();
        const bool settles = m_settlingTool == it.key();
        row->moveTo(rowTop(it.key()), dragged ? 1.0 : 0.0,
                    dragged ? std::nullopt : springFor(settles));
        if (dragged || settles) {
            row->raise();
        }
    }
    // Account rows follow their own live order.
    for (QWidget* list : m_list->findChildren<QWidget*>(QStringLiteral("accountList"))) {
        // Each account list must carry a valid raw tool id in its "tool" property, as the result
        // is dereferenced directly.
        const ToolID tool = *core::toolIDFromRaw(list->property("tool").toString());
        const QList<AppAccount> ordered = orderedLocalAccounts(tool);
        for (auto* accountRow : list->findChildren<AccountManagementRow*>()) {
            const QString& id = accountRow->account().id;
            // An account missing from the order gets the end position: with three ordered accounts
            // that is index 3, one pitch below the last row.
            const qsizetype index =
                std::find_if(ordered.begin(), ordered.end(),
                             [&id](const AppAccount& a) { return a.id == id; }) -
                ordered.begin();
            const bool dragged = m_accountDragState && m_accountDragState->accountID == id;
            const bool settles = m_settlingAccount == id;
            const double top =
                dragged ? m_accountDragState->currentTopY : index * Layout::kAccountPitch;
            accountRow->setDragged(dragged);
            accountRow->moveTo(top, dragged ? 1.0 : 0.0,
                               dragged ? std::nullopt : springFor(settles));
            if (settles) {
                accountRow->raise();
            }
        }
    }
}

// The result points into the old rows' own glides, so it is usable only while those widgets live.
// deleteLater keeps them until control returns to the event loop, which is after rebuild has
// finished.
ProviderOrderEditor::RowPlaces ProviderOrderEditor::rowPlaces() const
{
    RowPlaces places;
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
        places.tools.insert(it.key(), &static_cast<ProviderOrderRow*>(it.value())->glide());
    }
    if (m_list) {
        for (const auto* accountRow : m_list->findChildren<AccountManagementRow*>()) {
            places.accounts.insert(accountRow->account().id, &accountRow->glide());
        }
    }
    return places;
}

// The first moveTo has no spring and puts the new row where the old one was drawn; the second,
// made only if the old one was still moving, sends it on with the same spring. An old row at 30
// heading for 80 gives a new one at 30 heading for 80. Rows without a predecessor, for which
// value() returns null, are left to placeRows.
void ProviderOrderEditor::resumePlaces(const RowPlaces& before)
{
    // Where the row was drawn, and on its way where it was going.
    const auto resume = [](auto& row, const kit::SpringGlide* was) {
        if (!was) {
            return;
        }
        row.moveTo(was->current().x(), was->current().y(), std::nullopt);
        if (const kit::SpringAnimation* motion = was->motion()) {
            row.moveTo(was->goal().x(), was->goal().y(), motion->spring());
        }
    };
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
        resume(*static_cast<ProviderOrderRow*>(it.value()), before.tools.value(it.key()));
    }
    if (m_list) {
        for (auto* accountRow : m_list->findChildren<AccountManagementRow*>()) {
            resume(*accountRow, before.accounts.value(accountRow->account().id));
        }
    }
}

namespace {

QWidget* makeProvidersOrderPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    return new ProviderOrderEditor(view.appViewModel());
}

// Registration is a side effect of initialising this constant, so the registry learns of the pane
// without an explicit call to a set-up function.
const bool kProvidersOrderPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::ProvidersOrder, {&makeProvidersOrderPane, true});

} // namespace

} // namespace quillmere::ui::settings
