/*
 * Builds the widgets of the Order & Visibility list and turns a press on a provider row into a
 * drag. The editor's builders read the model and the account preferences once, while they run, so
 * a widget shows the state of its own build; its signals then write choices straight to the model
 * or call back into the editor. Most of them parent to m_content or m_list, which must exist
 * before they are called. Provider rows stand in no layout: moveTo feeds a glide, whose callback
 * sets geometry and shadow, while mouse events travel the other way, to the editor's dragChanged
 * and dragEnded.
 */
#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "accounts/AccountTagColor.h"
#include "accounts/AppAccount.h"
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
#include "ui/settings/accounts/ProviderOrderEditor.h"
#include "ui/settings/accounts/ProviderOrderEditorParts.h"
#include "ui/settings/accounts/ProviderOrderRowHeader.h"
#include "ui/settings/providers/NotSetUpHideRow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::settings {

using accounts::AppAccount;
using core::ToolID;

namespace order_editor {

// Rounds to the nearest whole point, halves away from zero: 33.5 becomes 34. Layout figures are
// doubles, widget geometry takes ints.
int points(double value)
{
    return static_cast<int>(std::lround(value));
}

// A column as wide as its points, or as its title where a larger font needs more.
int columnWidth(const QString& title, double width)
{
    // The measured title gets 2 points to spare. A title 50 wide in a column meant to be 44 makes
    // the column 52; one 30 wide leaves it at 44.
    return std::max(points(width),
                    QFontMetrics(settingsFont(11, QFont::DemiBold)).horizontalAdvance(title) + 2);
}

// The column's title and the slots that hold its switches both take their width from here, so a
// larger font widens them together.
int showColumnWidth()
{
    return columnWidth(QStringLiteral("Show"), ProviderOrderLayout::kShowColumnWidth);
}

// Serves the title and the switch slots, and also the blank space at the end of a hidden
// provider's row.
int menuBarColumnWidth()
{
    return columnWidth(QStringLiteral("Tray"), ProviderOrderLayout::kMenuBarColumnWidth);
}

// The width is fixed and wrapping is off, so the title stays on one line and cannot push its
// column out of step with the switches below.
SettingsLabel* columnTitle(const QString& text, int width, QWidget* parent)
{
    auto* title = new SettingsLabel(text, 11, QFont::DemiBold, 0.6, parent);
    title->setWordWrap(false);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedWidth(width);
    return title;
}

void PlacedList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Calling an empty std::function throws, and a list may be resized before it has been given
    // its `place`.
    if (place) {
        place();
    }
}

// The glide's callback reaches place(), which uses m_shadow. That is still null while the
// initializer list runs, so the glide must not report a position before the body has set the
// effect.
ProviderOrderRow::ProviderOrderRow(ProviderOrderEditor& editor, ToolID tool, double height,
                                   bool dragged, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_tool(tool)
    , m_height(height)
    , m_dragged(dragged)
    , m_glide(new kit::SpringGlide(*this, [this](QPointF figures) { place(figures); }))
{
    setObjectName(QStringLiteral("providerRow_") + core::toRaw(tool));
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setBlurRadius(kDragShadowRadius);
    m_shadow->setOffset(0, kDragShadowOffsetY);
    // A row starts at rest without a shadow. place() switches it on and gives it its colour as
    // soon as the lift rises above zero.
    m_shadow->setEnabled(false);
    setGraphicsEffect(m_shadow);
}

void ProviderOrderRow::setDragged(bool dragged)
{
    // A repeated call with the same state costs no repaint.
    if (m_dragged == dragged) {
        return;
    }
    m_dragged = dragged;
    // A row built during a drag passes that on to its header through Look; a change later in the
    // row's life reaches the handle here.
    if (auto* header = findChild<ProviderOrderRowHeader*>()) {
        QColor handle = kit::secondaryText(palette());
        // Scales the alpha the palette already has instead of replacing it: a text colour at 0.6
        // gives a handle at 0.33.
        handle.setAlphaF(handle.alphaF() * 0.55f);
        header->handle()->setColor(dragged ? palette().color(QPalette::Highlight) : handle);
    }
    // paintEvent picks the row's ground by m_dragged, so the change needs a repaint.
    update();
}

// Top and lift travel as the x and y of one point, so a single glide carries both and they arrive
// together. A row at 96 being picked up goes to (96, 1).
void ProviderOrderRow::moveTo(double top, double lift, std::optional<kit::Spring> spring)
{
    m_glide->moveTo(QPointF(top, lift), spring);
}

void ProviderOrderRow::place(QPointF topAndLift)
{
    // The width is read from the list on each call, so placing the rows again after a resize also
    // stretches them. The x of the pair is the top; a row has no sideways movement.
    setGeometry(0, points(topAndLift.x()), parentWidget()->width(), points(m_height));
    // A spring may swing past rest: never less than no shadow.
    const double lift = std::clamp(topAndLift.y(), 0.0, 1.0);
    // At rest the effect is off altogether, not just transparent, so the row is drawn without
    // passing through it.
    m_shadow->setEnabled(lift > 0.0);
    // The alpha follows the lift, so the shadow fades while a dropped row settles: 255 * 0.12 is
    // 30.6, giving 31 at full lift and 15 at half.
    m_shadow->setColor(
        QColor(0, 0, 0, static_cast<int>(std::lround(255 * kDragShadowOpacity * lift))));
}

void ProviderOrderRow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in from each edge, a 1 point outline falls on whole pixels and is not cut off
    // at the widget's border.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_dragged) {
        // Its shadow falls outside the row, which keeps its full height.
        painter.setBrush(palette().color(QPalette::Base));
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        // With this second inset the outline's middle lies 1 point inside the row; a 1.5 point pen
        // reaches 0.75 outwards and so stays within it.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        return;
    }
    painter.setBrush(SettingsPalette::cardFill(palette()));
    painter.setPen(QPen(QColor(0, 0, 0, 20), 1.0));
    painter.drawRoundedRect(frame, 12, 12);
}

void ProviderOrderRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the press, which lets it go on to the parent.
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept in the list's coordinates because the row itself moves during the drag. A press 10
    // points down a row whose top is at 80 is stored as 90, and stays 90 wherever the row goes.
    m_start = mapToParent(event->position().toPoint());
    // The press is reported at once as a drag of no distance. The row does not check where on it
    // the press fell; the start and the width go along with each call for the editor to judge by.
    m_editor.dragChanged(m_tool, *m_start, *m_start, width());
}

void ProviderOrderRow::mouseMoveEvent(QMouseEvent* event)
{
    // Without a start there was no left press on this row, and the move is not a drag.
    if (m_start) {
        m_editor.dragChanged(m_tool, *m_start, mapToParent(event->position().toPoint()), width());
    }
}

void ProviderOrderRow::mouseReleaseEvent(QMouseEvent* /*event*/)
{
    // The start is cleared before the editor is told, so whatever dragEnded sets off finds no drag
    // open here, and a second release does nothing. The row's members are not touched after the
    // call.
    if (const std::optional<QPointF> start = std::exchange(m_start, std::nullopt)) {
        m_editor.dragEnded(m_tool, *start, width());
    }
}

} // namespace order_editor

using order_editor::columnTitle;
using order_editor::kShowHomeTab;
using order_editor::menuBarColumnWidth;
using order_editor::PlacedList;
using order_editor::points;
using order_editor::ProviderOrderRow;
using order_editor::showColumnWidth;
namespace Layout = ProviderOrderLayout;

QWidget* ProviderOrderEditor::overviewTabRow()
{
    auto* row = new SettingsFaintSurface(
        12, 0.04, [](const QPalette&) { return QColor(0, 0, 0, 20); }, m_content);
    row->setObjectName(QStringLiteral("overviewTabRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(5);
    auto* symbol = new system::SymbolView(QStringLiteral("square.grid.2x2"), 12,
                                          system::SymbolTint::Secondary, row);
    layout->addWidget(symbol);
    auto* title = new SettingsLabel(QStringLiteral("Overview tab"), 12, QFont::Normal, 1.0, row);
    title->setWordWrap(false);
    layout->addWidget(title, 1);
    m_overviewSwitch = new SettingsSwitch(row);
    m_overviewSwitch->setAccessibleName(QStringLiteral("Overview tab"));
    base::Preferences& preferences = m_model.preferences();
    // Set before the signal is connected, so showing the stored value does not write it back. A
    // preference never stored counts as on.
    m_overviewSwitch->setChecked(preferences.boolValue(kShowHomeTab).value_or(true));
    // The switch can be used from two providers in the tray upwards. Below that it is locked but
    // still shows the stored choice.
    const bool enabled = m_model.menuBarVisibleTools().size() > 1;
    m_overviewSwitch->setEnabled(enabled);
    connect(m_overviewSwitch, &SettingsSwitch::toggled, this, [this](bool on) {
        m_model.preferences().setBool(kShowHomeTab, on);
        // Leaves the overview if it is the selected tab, so that a tab just switched off does not
        // stay selected.
        if (!on && m_model.isHomeSelected()) {
            m_model.setHomeSelected(false);
        }
    });
    layout->addWidget(m_overviewSwitch);
    if (!enabled) {
        // Fades the symbol and the title along with the switch, since the effect covers the row
        // and its children.
        auto* faded = new QGraphicsOpacityEffect(row);
        faded->setOpacity(0.6);
        row->setGraphicsEffect(faded);
    }
    markSettingsAnchor(*row, QStringLiteral("Overview tab"), -4);
    return row;
}

QWidget* ProviderOrderEditor::columnHeader()
{
    auto* header = new QWidget(m_content);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(points(Layout::kSwitchColumnGap));
    auto* order = new SettingsLabel(QStringLiteral("Order"), 11, QFont::DemiBold, 0.6, header);
    order->setWordWrap(false);
    // The stretch gives this title the spare width, which pushes the two switch columns to the
    // right edge.
    layout->addWidget(order, 1);
    auto* show = columnTitle(QStringLiteral("Show"), showColumnWidth(), header);
    show->setToolTip(QStringLiteral("In the popover and the pinned window. A provider that is off "
                                    "stops being checked."));
    layout->addWidget(show);
    layout->addWidget(columnTitle(QStringLiteral("Tray"), menuBarColumnWidth(), header));
    return header;
}

// The switch is made without a parent, so the caller must put it into a widget that takes it over.
// `inList` tells a shown provider's row from a hidden one's.
SettingsSwitch* ProviderOrderEditor::showSwitch(ToolID tool, bool inList, int shownCount)
{
    auto* toggle = new SettingsSwitch;
    const QString name = core::displayName(tool);
    toggle->setObjectName(QStringLiteral("showSwitch"));
    toggle->setAccessibleName(QStringLiteral("Show ") + name);
    toggle->setChecked(m_model.enabledToolIDs().contains(tool));
    // The sole shown provider cannot be switched off. The hidden section passes false and 0, so
    // its switches stay usable whatever is shown.
    const bool last = inList && shownCount == 1;
    toggle->setEnabled(!last);
    toggle->setToolTip(last ? QStringLiteral("At least one provider must stay on.")
                            : QStringLiteral("Show ") + name +
                                  QStringLiteral(" in the popover and the pinned window. Off also "
                                                 "stops checking it."));
    // The spring must be in place before the model changes, as a rebuild set off by that change
    // picks it up. It is dropped right after, so that it does not animate a later, unrelated
    // rebuild.
    connect(toggle, &SettingsSwitch::toggled, this, [this, tool](bool on) {
        // The rows make room for the provider, or close up behind it, on their spring.
        m_nextGlide = order_editor::kRowSpring;
        m_model.setToolEnabled(tool, on);
        m_nextGlide.reset();
    });
    return toggle;
}

QWidget* ProviderOrderEditor::providerRow(ToolID tool, int shownCount, int menuBarShown)
{
    // A rebuild while this provider is being dragged gives it the raised look again.
    const bool dragged = m_dragState && m_dragState->toolID == tool;
    auto* row = new ProviderOrderRow(*this, tool, rowHeight(tool), dragged, m_list);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ProviderOrderRowHeader::Look look;
    look.prefix = core::shortCode(tool);
    look.name = core::displayName(tool);
    look.accountCount = accountCount(tool);
    look.isDragging = dragged;
    // With no colour key, or no colour stored under it, the look keeps its default tag.
    if (const std::optional<QString> key = colorKey(tool)) {
        if (const std::optional<accounts::AccountTagColor> tag =
                m_model.accountPreferences().tagColor(*key)) {
            look.tagFill = accounts::color(*tag, kit::isDark(palette()));
            look.tagLabel = accounts::textColor(*tag);
        }
    }
    layout->addWidget(
        new ProviderOrderRowHeader(look, rowTrailing(tool, shownCount, menuBarShown, row), row));
    // A single account has nothing to list or reorder; its colour is offered in the row itself.
    if (look.accountCount >= 2) {
        layout->addWidget(accountSection(tool, row));
    }
    // Takes up the height left over from rowHeight, which keeps the header and the accounts at the
    // top.
    layout->addStretch(1);
    return row;
}

QWidget* ProviderOrderEditor::rowTrailing(ToolID tool, int shownCount, int menuBarShown,
                                          QWidget* parent)
{
    const QString name = core::displayName(tool);
    auto* trailing = new QWidget(parent);
    auto* layout = new QHBoxLayout(trailing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(points(Layout::kSwitchColumnGap));
    auto* moves = new QHBoxLayout;
    moves->setSpacing(2);
    // A provider not found in the list gives -1, which is raised to 0.
    const int index = static_cast<int>(std::max<qsizetype>(shownTools().indexOf(tool), 0));
    for (const int offset : {-1, 1}) {
        const QString tip = QStringLiteral("Move ") + name +
                            (offset < 0 ? QStringLiteral(" up") : QStringLiteral(" down"));
        auto* button = new system::SymbolButton(offset < 0 ? QStringLiteral("chevron.up")
                                                           : QStringLiteral("chevron.down"),
                                                11, system::SymbolTint::Secondary, trailing);
        button->setObjectName(offset < 0 ? QStringLiteral("moveUp") : QStringLiteral("moveDown"));
        button->setFixedSize(16, 22);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        // Of three providers, the first has no up (0 - 1 is below 0) and the last no down (2 + 1
        // is not below 3). A lone provider has both buttons disabled.
        button->setEnabled(index + offset >= 0 && index + offset < shownCount);
        connect(button, &QPushButton::clicked, this, [this, tool, offset] { move(tool, offset); });
        moves->addWidget(button);
    }
    layout->addLayout(moves);
    if (const std::optional<QString> key = colorKey(tool)) {
        auto* palette = new system::SymbolButton(QStringLiteral("paintpalette"), 13,
                                                 system::SymbolTint::Secondary, trailing);
        palette->setObjectName(QStringLiteral("colorButton"));
        palette->setFixedSize(22, 22);
        if (const std::optional<accounts::AccountTagColor> tag =
                m_model.accountPreferences().tagColor(*key)) {
            // The local `palette` is the button and hides the widget's method of that name, hence
            // `this->`. Without a stored colour the button keeps its secondary tint.
            palette->setColor(accounts::color(*tag, kit::isDark(this->palette())));
        }
        palette->setToolTip(QStringLiteral("Color ") + name + QStringLiteral(" in the tray"));
        palette->setAccessibleName(name + QStringLiteral(" color"));
        connect(palette, &QPushButton::clicked, this, [this, tool] { openColorPicker(tool); });
        layout->addWidget(palette);
    }
    layout->addWidget(
        kit::centredInSlot(showSwitch(tool, true, shownCount), showColumnWidth(), trailing));
    auto* menuBar = new SettingsSwitch;
    menuBar->setObjectName(QStringLiteral("menuBarSwitch"));
    menuBar->setAccessibleName(name + QStringLiteral(" in the tray"));
    const bool inMenuBar = m_model.menuBarEnabledToolIDs().contains(tool);
    menuBar->setChecked(inMenuBar);
    // Locks the switch of the last provider in the tray. With one in the tray, a row whose
    // provider is not there can still be switched on.
    const bool onlyOne = inMenuBar && menuBarShown == 1;
    menuBar->setEnabled(!onlyOne);
    menuBar->setToolTip(onlyOne ? QStringLiteral("At least one provider must remain visible in the "
                                                 "tray.")
                                : QStringLiteral("Show or hide ") + name +
                                      QStringLiteral(" in the tray."));
    // Unlike the Show switch, this one sets no spring for the next rebuild.
    connect(menuBar, &SettingsSwitch::toggled, this,
            [this, tool](bool on) { m_model.setMenuBarEnabled(tool, on); });
    layout->addWidget(kit::centredInSlot(menuBar, menuBarColumnWidth(), trailing));
    return trailing;
}

// Local accounts go into a list placed by hand, where they can be dragged; remote ones follow in
// the ordinary layout and get no drag callbacks.
QWidget* ProviderOrderEditor::accountSection(ToolID tool, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("accountSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(12, 0, 12, 4);
    layout->setSpacing(2);
    const QList<AppAccount> ordered = orderedLocalAccounts(tool);
    if (!ordered.isEmpty()) {
        auto* list = new PlacedList(section);
        // Set before the list has its size, so the first resize already places the accounts.
        // placeRows goes over the editor's rows as a whole, not just this list.
        list->place = [this] { placeRows(); };
        list->setObjectName(QStringLiteral("accountList"));
        // The account lists share one object name; this property tells which provider a list
        // belongs to.
        list->setProperty("tool", core::toRaw(tool));
        // A pitch is a row plus the 2 point gap after it, and the last row has no gap. At a pitch
        // of 30, three accounts would take 88 points.
        list->setFixedHeight(points(ordered.size() * Layout::kAccountPitch - 2));
        for (const AppAccount& account : ordered) {
            const bool dragged = m_accountDragState && m_accountDragState->accountID == account.id;
            auto* accountRow = new AccountManagementRow(
                m_model, account, *m_rename, dragged, [this] { m_model.rebuildAccounts(); }, list);
            // The id is copied into the callback, because `account` refers into a local list that
            // is gone once this method returns.
            accountRow->onDragChanged = [this, tool, id = account.id](QPointF start,
                                                                      QPointF current) {
                accountDragChanged(tool, id, start, current);
            };
            accountRow->onDragEnded = [this, tool] { accountDragEnded(tool); };
        }
        layout->addWidget(list);
    }
    for (const sync::OtherMacAccounts::Account& remote : remoteAccounts(tool)) {
        layout->addWidget(new RemoteAccountManagementRow(m_model, remote, *m_rename, section));
    }
    return section;
}

// With no hidden providers this still gives a section, its heading above an empty widget.
QWidget* ProviderOrderEditor::hiddenSection()
{
    auto* section = new QWidget(m_content);
    section->setObjectName(QStringLiteral("hiddenSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* heading = new SettingsLabel(QStringLiteral("Hidden"), 11, QFont::DemiBold, 0.6, section);
    heading->setObjectName(QStringLiteral("hiddenHeading"));
    // Its 4 points above lie in the provider list's room for a shadow.
    heading->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(heading);
    // The pane scrolls as a whole, the provider list above taller than the window at times: the
    // hidden rows are listed at full length rather than in a scroll view of their own.
    auto* rows = new QWidget(section);
    rows->setObjectName(QStringLiteral("hiddenRows"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    const QList<ToolID> hidden = hiddenTools();
    for (qsizetype position = 0; position < hidden.size(); ++position) {
        // Dividers stand between rows and not at the ends: three providers get two.
        if (position > 0) {
            rowsLayout->addWidget(new SettingsDivider(rows));
        }
        const ToolID tool = hidden[position];
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("hiddenRow_") + core::toRaw(tool));
        row->setFixedHeight(34);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(points(Layout::kSwitchColumnGap));
        auto* name = new SettingsLabel(core::displayName(tool), 12, QFont::Normal, 1.0, row);
        name->setWordWrap(false);
        line->addWidget(name, 1);
        line->addSpacing(12);
        line->addWidget(kit::centredInSlot(showSwitch(tool, false, 0), showColumnWidth(), row));
        // A hidden provider has no tray switch; that column's width is left blank.
        line->addSpacing(menuBarColumnWidth());
        rowsLayout->addWidget(row);
    }
    layout->addWidget(rows);
    return section;
}

} // namespace quillmere::ui::settings
