/*
 * Shows the home overview as a column of widgets that is thrown away and built anew whenever its
 * data changes. Signals from the model, the preferences, the account preferences and the other
 * computers' service all lead to rebuild(), which reads the cards once and has the make functions
 * turn them into widgets under a fresh `m_content`. Only the row for tools not set up, the hovered
 * card's id and the open action outlive a rebuild. Hovering takes a separate path: a card reports
 * to cardHoverChanged(), which shows or hides the menu buttons without building anything.
 */
#include "ui/menubar/HomeOverviewView.h"

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/ToolID.h"
#include "insights/BestToolNow.h"
#include "model/AppViewModel.h"
#include "providers/claude/pool/UsagePoolSummary.h"
#include "sync/OtherMacAccountsService.h"
#include "system/Symbols.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/StatusDot.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageLineBlock.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/menubar/OtherMacAccountCard.h"
#include "ui/popover/PopoverMenu.h"
#include "ui/popover/ProviderContextMenu.h"
#include "ui/popover/UsagePoolCard.h"
#include "ui/settings/providers/NotSetUpHideRow.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::menubar {

namespace {

// An unset value counts as true for the forecast and as false for the remaining percentage. The
// constructor's filter lists both keys, so another preference read while building must be added
// there to take effect at once.
const QString kShowForecast = QStringLiteral("QM.showForecast");
const QString kHomeOverviewShowRemaining = QStringLiteral("QM.showRemainingPercentage");

// Reports the pointer entering and leaving a card.
class HoverCard : public kit::CardPanel {
public:
    // `id` is the card's id, the same value that makeHeader() stores on the menu button; the match
    // between the two is what makes hovering work.
    HoverCard(QString id, HomeOverviewView* view, QWidget* parent)
        : kit::CardPanel(QString(), parent)
        , m_id(std::move(id))
        , m_view(view)
    {
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        kit::CardPanel::enterEvent(event);
        if (m_view) {
            m_view->cardHoverChanged(m_id, true);
        }
    }
    void leaveEvent(QEvent* event) override
    {
        kit::CardPanel::leaveEvent(event);
        if (m_view) {
            m_view->cardHoverChanged(m_id, false);
        }
    }

private:
    QString m_id;
    // A card swapped out by rebuild() lives on until its deferred deletion, so the view is checked
    // before each call.
    QPointer<HomeOverviewView> m_view;
};

using kit::textLabel;

} // namespace

// Returns nullptr when the engine has no line to offer, so the caller must check. Otherwise the
// view belongs to `parent`. An empty `open` is replaced by an action that selects the account in
// the model.
kit::BestToolNowLineView* makeBestToolNowLine(app::AppViewModel& model, base::Instant now,
                                              kit::BestToolNowLineView::OpenAction open,
                                              QWidget* parent)
{
    std::optional<insights::BestToolNowLine> line =
        insights::BestToolNowEngine::line(model.bestToolNowAccounts(now), now);
    if (!line) {
        return nullptr;
    }
    if (!open) {
        // The action is stored in the widget and runs later, so it holds the model weakly and does
        // nothing once the model is gone.
        QPointer<app::AppViewModel> target(&model);
        open = [target](const insights::BestToolNowAccount& account) {
            // A key that names no tool opens nothing.
            const std::optional<core::ToolID> tool = core::toolIDFromRaw(account.toolKey);
            if (target && tool) {
                target->select(*tool, account.accountID);
            }
        };
    }
    auto* view = new kit::BestToolNowLineView(std::move(*line), std::move(open), parent);
    view->setObjectName(QStringLiteral("bestToolNowLine"));
    return view;
}

// The order matters: `m_notSetUp` has to exist before the first rebuild(), which sets its
// visibility, and it is put into the column first because rebuild() inserts the content above it.
HomeOverviewView::HomeOverviewView(app::AppViewModel& model, base::Preferences& preferences,
                                   bool inPinnedWindow, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_inPinnedWindow(inPinnedWindow)
{
    setObjectName(QStringLiteral("overview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Below the cards, and kept out of their rebuilds so that its Undo line outlives them.
    m_notSetUp = new settings::NotSetUpHideRow(model, this);
    column->addWidget(m_notSetUp);
    rebuild();
    // The list compiles only while these signals share one signature; a signal with other
    // parameters needs its own connect().
    for (const auto signal :
         {&app::AppViewModel::enabledToolIDsChanged,
          &app::AppViewModel::menuBarEnabledToolIDsChanged, &app::AppViewModel::toolOrderChanged,
          &app::AppViewModel::secondaryAccountsChanged, &app::AppViewModel::readingsChanged}) {
        connect(&m_model, signal, this, &HomeOverviewView::rebuild);
    }
    // changed() names the key, and other keys are ignored so that an unrelated preference does not
    // rebuild every card.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kShowForecast || key == kHomeOverviewShowRemaining) {
            rebuild();
        }
    });
    // The pool card follows its switch and the chosen members.
    connect(&m_model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &HomeOverviewView::rebuild);
    connect(&m_model.otherMacs(), &sync::OtherMacAccountsService::accountsChanged, this,
            &HomeOverviewView::rebuild);
    connect(&m_model.otherMacs(), &sync::OtherMacAccountsService::isFolderAwayChanged, this,
            &HomeOverviewView::rebuild);
}

bool HomeOverviewView::showsRemaining() const
{
    return m_preferences.boolValue(kHomeOverviewShowRemaining).value_or(false);
}

// Replaces the whole content: takes the old widget out, then stacks the best-tool line, the pool,
// this computer's cards and the other computers' cards. One `now` serves them all, so their reset
// times and forecasts agree.
void HomeOverviewView::rebuild()
{
    const base::Instant now = m_model.clock().now();
    m_cards = overview::accountCards(m_model, m_model.accountPreferences(), now);
    if (m_content) {
        // Hidden and taken out of the layout at once, because deleteLater() acts only when control
        // is back in the event loop and both contents would show until then. Deleting directly
        // could destroy a widget whose own handler is still on the stack.
        m_content->hide();
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    // Passes a copy of `m_openAccount`, since the next rebuild needs it again.
    if (kit::BestToolNowLineView* line =
            makeBestToolNowLine(m_model, now, m_openAccount, m_content)) {
        stack->addWidget(line);
    }
    const accounts::AccountPreferences& accountPreferences = m_model.accountPreferences();
    if (accountPreferences.showUsagePool()) {
        const QList<providers::claude::UsagePoolAccountInput> pool =
            overview::poolInputs(m_model, accountPreferences, now);
        // A pool of one subscription says nothing its own card does not.
        if (pool.size() > 1) {
            auto* card = new ui::popover::UsagePoolCard(
                providers::claude::UsagePoolSummary::from(pool, now), m_content);
            card->setObjectName(QStringLiteral("overview.pool"));
            stack->addWidget(card);
        }
    }
    const QList<sync::OtherMacAccounts::Account>& remoteAccounts = m_model.otherMacs().accounts();
    // The notice needs both lists empty: accounts from other computers alone are enough to
    // suppress it.
    if (m_cards.isEmpty() && remoteAccounts.isEmpty()) {
        auto* empty = textLabel(QStringLiteral("No providers connected yet."), kit::captionFont(),
                                kit::secondaryText(palette()), m_content);
        empty->setObjectName(QStringLiteral("overview.empty"));
        empty->setContentsMargins(0, 10, 0, 10);
        stack->addWidget(empty);
    }
    // A card that disappeared no longer counts as hovered.
    if (m_hoveredCard &&
        std::none_of(m_cards.cbegin(), m_cards.cend(), [this](const OverviewAccountCard& card) {
            return card.id == *m_hoveredCard;
        })) {
        m_hoveredCard.reset();
    }
    // Comes after the hover check because makeHeader() reads `m_hoveredCard`: a card that is still
    // hovered gets its menu button shown from the start, without a new enter event.
    for (const OverviewAccountCard& card : m_cards) {
        stack->addWidget(makeCard(card, now));
    }
    const bool folderAway = m_model.otherMacs().isFolderAway();
    if (!remoteAccounts.isEmpty()) {
        auto* heading =
            textLabel(QStringLiteral("From your other computers"),
                      kit::caption2Font(QFont::DemiBold), kit::secondaryText(palette()), m_content);
        heading->setObjectName(QStringLiteral("overview.otherMacs"));
        heading->setContentsMargins(4, 4, 0, 0);
        stack->addWidget(heading);
    }
    for (const sync::OtherMacAccounts::Account& account : remoteAccounts) {
        auto* card = new OtherMacAccountCard(
            account, now,
            [](int level) {
                // The other computer's record carries its level as a number, which is converted
                // first so that remote and local cards share the same colours.
                return overview::levelColor(sync::OtherMacAccounts::dangerLevel(level));
            },
            &overview::ladderColor, m_preferences, m_content);
        // An unreachable folder does not remove the cards; they stay and are marked.
        if (folderAway) {
            card->markFolderAway();
        }
        stack->addWidget(card);
    }
    // Index 0 keeps the content above the row for tools not set up. The cast relies on the
    // constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_content);
    // Hiding tools that are not set up makes sense only beside cards of this computer.
    m_notSetUp->setVisible(!m_cards.isEmpty());
}

// The best-tool line receives its action when it is created, so a new action takes effect only
// through a rebuild.
void HomeOverviewView::setOpenAccount(kit::BestToolNowLineView::OpenAction open)
{
    m_openAccount = std::move(open);
    rebuild();
}

void HomeOverviewView::cardHoverChanged(const QString& id, bool inside)
{
    if (inside) {
        // Leaving clears the id only if it is still this card's. When the pointer moves from A to
        // B and B's enter arrives before A's leave, the late leave must not hide B's button.
        m_hoveredCard = id;
    } else if (m_hoveredCard == id) {
        m_hoveredCard.reset();
    }
    // Finds the buttons by the object name and the "card" property that makeHeader() sets;
    // renaming either there breaks the hover without any error.
    for (auto* more : findChildren<popover::PopoverMoreButton*>(QStringLiteral("overview.more"))) {
        more->setShown(m_hoveredCard && more->property("card").toString() == *m_hoveredCard);
    }
}

// Parents the panel to `m_content`, so rebuild() must have created the new content before this is
// called. An account that is not connected gets only the header and the menu.
QWidget* HomeOverviewView::makeCard(const OverviewAccountCard& card, base::Instant now)
{
    auto* panel = new HoverCard(card.id, this, m_content);
    panel->setObjectName(QStringLiteral("overview.") + card.id);
    QVBoxLayout* body = panel->contentLayout();
    body->setSpacing(6);
    body->addWidget(makeHeader(card, panel));
    const QColor secondary = kit::secondaryText(palette());
    const QColor tertiary = kit::tertiaryText(palette());
    if (card.isConnected) {
        // A value line takes the place of the rows, so a card that carried both would show just
        // the value.
        if (card.value) {
            QWidget* line =
                kit::valueLine(card.value->label, card.value->value, card.value->note, panel);
            line->setObjectName(QStringLiteral("overview.value"));
            body->addWidget(line);
        } else if (!card.windows.isEmpty()) {
            for (const OverviewWindowRow& row : card.windows) {
                body->addWidget(makeWindowRow(row, panel));
            }
        } else {
            body->addWidget(textLabel(QStringLiteral("No limit data yet"), kit::caption2Font(),
                                      tertiary, panel));
        }
        if (card.resetText) {
            auto* line = new QWidget(panel);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            row->addWidget(
                textLabel(QStringLiteral("Resets in: "), kit::caption2Font(), tertiary, line));
            row->addWidget(
                textLabel(*card.resetText, kit::caption2Font(QFont::Medium), secondary, line));
            row->addStretch(1);
            body->addWidget(line);
        }
        if (card.forecast && m_preferences.boolValue(kShowForecast).value_or(true)) {
            // There may be no projection text even when a forecast exists, in which case no row is
            // added.
            if (QWidget* projection = makeProjectionRow(*card.forecast, panel)) {
                body->addWidget(projection);
            }
        }
    }
    // Card menus exist only inside the popover and the pinned window, which host this view.
    const QPointer<app::AppViewModel> weakModel(&m_model);
    // The menu callback runs long after this call, when `m_cards` may have been replaced, so tool
    // and account are copied instead of capturing `card`. `preferences` is captured by reference
    // and must outlive the panel.
    const core::ToolID tool = card.toolID;
    const std::optional<QString> account = card.account;
    const bool pinned = m_inPinnedWindow;
    base::Preferences& preferences = m_preferences;
    popover::attachSecondaryClickMenu(panel, [weakModel, tool, account, pinned, &preferences, now] {
        return popover::providerContextMenu(tool, popover::ProviderMenuAccount::given(account),
                                            popover::ProviderMenuPlace{weakModel.data(), pinned},
                                            preferences, now);
    });
    return panel;
}

QWidget* HomeOverviewView::makeHeader(const OverviewAccountCard& card, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QColor text = palette().color(QPalette::WindowText);
    // `iconName` only decides whether an icon is wanted; the picture is looked up by tool. It is
    // drawn in the text colour and for the screen's pixel ratio.
    const std::optional<QImage> icon =
        card.iconName ? providerIcon(card.toolID, text, 14, devicePixelRatioF()) : std::nullopt;
    if (icon) {
        auto* image = new QLabel(header);
        image->setPixmap(QPixmap::fromImage(*icon));
        image->setFixedSize(14, 14);
        row->addWidget(image);
    } else {
        // Used for extra accounts and wherever no icon is found. Its colour shows the card's
        // danger, and its box is 14 wide like the icon, so titles line up.
        row->addWidget(new kit::StatusDot(overview::levelColor(card.danger), 7, 14, header));
    }
    auto* title = textLabel(card.title, kit::captionFont(QFont::Medium), text, header);
    title->setObjectName(QStringLiteral("overview.title"));
    row->addWidget(title);
    row->addStretch(1);
    if (!card.isConnected) {
        row->addWidget(textLabel(QStringLiteral("Not connected"), kit::caption2Font(),
                                 kit::tertiaryText(palette()), header));
    }
    const QPointer<app::AppViewModel> weakModel(&m_model);
    const core::ToolID tool = card.toolID;
    const std::optional<QString> account = card.account;
    const bool pinned = m_inPinnedWindow;
    base::Preferences& preferences = m_preferences;
    // Captured in place of a fixed time, so that a card which has stood for an hour still builds
    // its menu for the present moment. The clock must outlive the button.
    base::Clock& clock = m_model.clock();
    // An unset `m_hoveredCard` equals no id, so the button starts hidden unless this card is the
    // hovered one.
    auto* more = new popover::PopoverMoreButton(
        m_hoveredCard == card.id, card.title,
        [weakModel, tool, account, pinned, &preferences, &clock] {
            return popover::providerContextMenu(
                tool, popover::ProviderMenuAccount::given(account),
                popover::ProviderMenuPlace{weakModel.data(), pinned}, preferences, clock.now());
        },
        header);
    more->setObjectName(QStringLiteral("overview.more"));
    more->setProperty("card", card.id);
    row->addWidget(more);
    return header;
}

// Switches bar and text together between used and remaining. The colour always follows the used
// percent, so a row does not change colour with the preference.
QWidget* HomeOverviewView::makeWindowRow(const OverviewWindowRow& windowRow, QWidget* parent) const
{
    const bool remaining = showsRemaining();
    // 72 used shows a bar of 28 when remaining is asked for; 120 used would give -20 and is held
    // at 0. The text function gets the used percent and the flag, not this value.
    const double shown = remaining ? std::max(0.0, 100.0 - windowRow.percent) : windowRow.percent;
    return kit::usageLineBlock(windowRow.id, windowRow.label, windowRow.amount,
                               widgets::formatPercentText(remaining, windowRow.percent),
                               overview::rowColor(windowRow), shown, parent);
}

// Returns nullptr when the pace gives no projected text; the caller then leaves the row out.
QWidget* HomeOverviewView::makeProjectionRow(const core::UsagePace& pace, QWidget* parent) const
{
    const std::optional<QString> projected = pace.projectedPercentText(showsRemaining());
    if (!projected) {
        return nullptr;
    }
    QString text = *projected;
    // Drops the arrow character U+2192 from the text, because the row draws its own arrow symbol
    // and the tooltip and labels already say that this is a projection.
    text.remove(QChar(0x2192));
    const bool hits = pace.status() == core::UsagePaceStatus::ProjectedToHit;
    // Orange when the pace is projected to hit the limit, blue for every other status.
    const QColor color = hits ? QColor::fromRgb(255, 149, 0) : QColor::fromRgb(0, 122, 255);
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("overview.projection"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    // Our symbols are drawings of one stroke weight: a semibold symbol has no counterpart.
    auto* arrow = new system::SymbolView(QStringLiteral("arrow.forward"), 8,
                                         system::SymbolTint::Primary, line);
    arrow->setObjectName(QStringLiteral("overview.projectionArrow"));
    arrow->setColor(color);
    row->addWidget(arrow);
    row->addWidget(
        textLabel(QStringLiteral("Projected usage at reset:"), kit::caption2Font(), color, line));
    QLabel* value = kit::tabularTextLabel(text, kit::caption2Font(QFont::Medium), color, line);
    value->setObjectName(QStringLiteral("overview.projected"));
    row->addWidget(value);
    row->addStretch(1);
    line->setToolTip(QStringLiteral("Projection from your pace so far, not a measured value."));
    // Gives the whole line one name, as the caption and the figure are separate labels and neither
    // makes sense alone. It uses the text without the arrow.
    line->setAccessibleName(QStringLiteral("Projected usage at reset: ") + text);
    return line;
}

} // namespace quillmere::ui::menubar
