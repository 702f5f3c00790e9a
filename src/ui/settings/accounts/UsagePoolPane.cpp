/*
 * Shows the Usage Pool settings as three cards and rebuilds them whole whenever the model or the
 * preferences report a change. rebuild() takes the inputs at one instant, lets UsagePoolChoice and
 * UsagePoolSummary work out what to show, and replaces the old content with new cards. Clicks on
 * tiles and switches write to the preferences and do not touch the widgets; the new look comes
 * back through the change signal. The tile, grid and switch pointers therefore refer to the latest
 * content and are set anew by each rebuild. Between rebuilds, a resize only moves the tiles into
 * another number of columns.
 */
#include "ui/settings/accounts/UsagePoolPane.h"

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "model/AppViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/LookFollow.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsIcons.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/accounts/UsagePoolChoice.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::settings {

namespace {

using providers::claude::UsagePoolAccountInput;
using providers::claude::UsagePoolSummary;

// placeTiles() computes the number of columns from these two, and a tile's size hint uses the
// first, so both sides must keep using the same constants.
constexpr int kTileMinimumWidth = 205;
constexpr int kTileSpacing = 10;
// A click on a tile: the pane eases to its new look.
constexpr int kTileClickMilliseconds = 160;
const QColor kWarningOrange(0xFF, 0x95, 0x00);

QColor poolAccent()
{
    return providers::claude::usagePoolAccentColor();
}

// The pool's combined use: a capsule track with the used share filled in the accent.
class PoolUsageBar : public QWidget {
public:
    // The share is fixed for the bar's life, as a new reading brings a new bar. The clamp keeps
    // the fill inside the track when the combined use is above 100%.
    PoolUsageBar(double share, QWidget* parent)
        : QWidget(parent)
        , m_share(std::clamp(share, 0.0, 1.0))
    {
        setFixedHeight(7);
        setObjectName(QStringLiteral("poolBar"));
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.09f);
        painter.setBrush(track);
        const QRectF frame(rect());
        painter.drawRoundedRect(frame, 3.5, 3.5);
        // A share of 0 draws the bare track. At 0.42, a bar 200 wide is filled for 84.
        if (m_share > 0) {
            painter.setBrush(poolAccent());
            painter.drawRoundedRect(QRectF(0, 0, frame.width() * m_share, frame.height()), 3.5,
                                    3.5);
        }
    }

private:
    const double m_share;
};

// Hands the label back, so it can be coloured within the expression that creates it.
SettingsLabel* coloured(SettingsLabel* label, const QColor& color)
{
    label->setColor(color);
    return label;
}

// The box takes ownership of the layout, and setLayout() makes the widgets already placed in it
// the box's children. That is why the cards can fill a layout first with labels that have no
// parent yet. The box itself has no parent until the caller adds it to a card.
QWidget* padded(QLayout* layout, int padding)
{
    auto* box = new QWidget;
    layout->setContentsMargins(padding, padding, padding, padding);
    box->setLayout(layout);
    return box;
}

} // namespace

// A tile keeps the selection and status it was made with and does not flip itself when clicked:
// the pane stores the change and puts a new tile in its place.
UsagePoolMemberTile::UsagePoolMemberTile(const UsagePoolAccountInput& input, bool selected,
                                         QWidget* parent)
    : QAbstractButton(parent)
    , m_selected(selected)
    , m_status(UsagePoolChoice::statusText(input))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(UsagePoolChoice::accessibleLabel(input, selected));
    setMinimumHeight(58);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(10);
    // Any provider name other than exactly "Codex" gets the Claude icon.
    const core::ToolID tool = input.providerName == QLatin1StringView("Codex")
                                  ? core::ToolID::Codex
                                  : core::ToolID::Claude;
    row->addWidget(new ProviderSidebarIcon(tool, 30, this));
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* title = new kit::ElidedLabel(input.title, Qt::ElideRight, this);
    title->setFont(settingsFont(13, QFont::DemiBold));
    title->setObjectName(QStringLiteral("title"));
    text->addWidget(title);
    // The provider comes before the status, as in "Codex · 42% · Weekly". A narrow tile cuts the
    // text from the right, so the window's label goes first.
    auto* status = new kit::ElidedLabel(input.providerName + QStringLiteral(" \u00B7 ") + m_status,
                                        Qt::ElideRight, this);
    status->setObjectName(QStringLiteral("status"));
    status->setFont(settingsFont(10));
    if (UsagePoolChoice::statusWarns(input)) {
        kit::setTextStyle(*status, status->font(), kWarningOrange);
    } else {
        kit::setTextTint(*status, system::SymbolTint::Secondary);
    }
    text->addWidget(status);
    row->addLayout(text, 1);
    row->addSpacing(6);
    auto* mark = new system::SymbolView(selected ? QStringLiteral("checkmark.circle.fill")
                                                 : QStringLiteral("circle"),
                                        18, system::SymbolTint::Secondary, this);
    mark->setObjectName(QStringLiteral("selectionMark"));
    if (selected) {
        mark->setColor(poolAccent());
    } else {
        // The empty circle is mixed from the surrounding text colour at 0.6 × 0.45 = 0.27 alpha,
        // so it is set from the palette the callback receives. The selected mark's accent does not
        // come from the palette and is set once.
        kit::followLook(*mark, [mark](const QPalette& surroundings) {
            QColor faint = surroundings.color(QPalette::WindowText);
            faint.setAlphaF(0.6f * 0.45f);
            mark->setColor(faint);
        });
    }
    row->addWidget(mark);
    // Presses must reach the button itself, whichever part of the tile is under the pointer. This
    // has to stay last, since findChildren() sees only the children made by now.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QSize UsagePoolMemberTile::sizeHint() const
{
    // The vertical policy is Fixed, so this height is the one the tile gets: 58, or more when
    // larger fonts make the row taller.
    return {kTileMinimumWidth, std::max(58, layout()->sizeHint().height())};
}

void UsagePoolMemberTile::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    QColor fill = m_selected ? poolAccent() : text;
    fill.setAlphaF(m_selected ? 0.10f : 0.035f);
    QColor border = m_selected ? poolAccent() : text;
    border.setAlphaF(m_selected ? 0.65f : 0.10f);
    const double width = m_selected ? 1.4 : 1.0;
    // The pen is centred on the path, so the frame moves in by half its width, 0.7 when selected
    // and 0.5 when not. Otherwise the outer half of the border would be clipped at the widget's
    // edge.
    const QRectF frame = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(border, width));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, 10, 10);
}

UsagePoolPane::UsagePoolPane(app::AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // Both functions must be set before the first rebuild() below, which calls them.
    inputs = [this](base::Instant at) { return m_model.usagePoolInputs(at); };
    now = [] { return base::Clock::system().now(); };
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // With the pane as context object, these connections end when it is destroyed. The model is
    // held by reference and must outlive the pane.
    connect(&m_model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &UsagePoolPane::rebuild);
    connect(&m_model, &app::AppViewModel::secondaryAccountsChanged, this, &UsagePoolPane::rebuild);
    connect(&m_model, &app::AppViewModel::enabledToolIDsChanged, this, &UsagePoolPane::rebuild);
    // The tiles and the summary show the subscriptions' current readings.
    connect(&m_model, &app::AppViewModel::readingsChanged, this, &UsagePoolPane::rebuild);
}

void UsagePoolPane::rebuild()
{
    // The clock is read once, so the inputs and the summary describe the same instant.
    const base::Instant at = now();
    const UsagePoolChoice choice = UsagePoolChoice::from(inputs(at), m_model.accountPreferences());
    const UsagePoolSummary summary = UsagePoolSummary::from(choice.members, at);
    // Only a change made with an animation blends in; a new reading shows at once.
    const kit::ChangeAnimation* animation = kit::AnimatedChange::current();
    // This comes before the old content is hidden, while the pane still has the look to fade from.
    // With reduced motion the change is immediate.
    if (animation && !settingsReduceMotion(*this)) {
        kit::crossFade(*this, animation->milliseconds, animation->curve);
    }
    // Null on the first call. Later calls can run inside the signal of a tile or switch that lives
    // in the old content, so deleting it here could destroy the sender in mid-signal;
    // deleteLater() waits for the event loop. Hiding it at once keeps the old cards from showing
    // beside the new ones until then.
    if (m_content) {
        m_content->hide();
        m_column->removeWidget(m_content);
        m_content->deleteLater();
    }
    // Must be set before the cards are built, because each of them takes m_content as its parent.
    m_content = new QWidget(this);
    QVBoxLayout* cards = settingsPaneColumn(*m_content);
    cards->addWidget(summaryCard(choice.selection, choice.members.size(), summary));
    cards->addWidget(subscriptionsCard(choice.offered, choice.selection));
    cards->addWidget(displayCard(choice.selection.size()));
    cards->addStretch(1);
    m_column->addWidget(m_content);
}

QWidget* UsagePoolPane::summaryCard(const QSet<QString>& /*selection*/, qsizetype memberCount,
                                    const UsagePoolSummary& summary)
{
    auto* card = new SettingsCard(std::nullopt, m_content);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(12);
    // One subscription is no pool: below two members the card shows neither figure nor bar, only
    // the hint to choose more.
    const bool enough = memberCount >= 2;

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(11);
    titleLine->addWidget(new SectionIcon(QStringLiteral("rectangle.3.group"), poolAccent(), 34));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new SettingsLabel(QStringLiteral("Your Usage Pool"), 15, QFont::DemiBold));
    auto* subtitle = new SettingsLabel(
        enough ? QString::number(memberCount) + QStringLiteral(" subscriptions balanced together")
               : QStringLiteral("Choose at least two subscriptions"),
        11, QFont::Normal, 0.6);
    subtitle->setObjectName(QStringLiteral("poolSubtitle"));
    titles->addWidget(subtitle);
    titleLine->addLayout(titles, 1);
    titleLine->addSpacing(8);
    // The figure needs the combined use alone, while the bar and the line under it also need the
    // elapsed share. When that is absent, the waiting note takes their place.
    if (enough && summary.combinedUsedPercent) {
        // Its digits in cells, so the figure keeps its width as the pool's use changes.
        QLabel* used = kit::tabularTextLabel(
            QString::number(UsagePoolChoice::wholePercent(*summary.combinedUsedPercent)) +
                QStringLiteral("% used"),
            settingsFont(15, QFont::DemiBold), poolAccent(), card);
        used->setObjectName(QStringLiteral("poolUsed"));
        titleLine->addWidget(used);
    }
    lines->addLayout(titleLine);

    if (enough && summary.combinedUsedPercent && summary.combinedElapsedPercent) {
        // The summary counts in percent and the bar in shares: 42 becomes 0.42.
        lines->addWidget(new PoolUsageBar(*summary.combinedUsedPercent / 100.0, card));
        auto* stats = new QHBoxLayout;
        stats->setSpacing(8);
        auto* elapsed = new SettingsLabel(
            QString::number(UsagePoolChoice::wholePercent(*summary.combinedElapsedPercent)) +
                QStringLiteral("% of windows elapsed"),
            11, QFont::Medium, 0.6);
        elapsed->setObjectName(QStringLiteral("poolElapsed"));
        elapsed->setWordWrap(false);
        stats->addWidget(elapsed);
        stats->addStretch(1);
        // Without a recommendation the line ends after the elapsed share.
        if (summary.recommended) {
            stats->addWidget(new system::SymbolView(QStringLiteral("arrow.right.circle.fill"), 12,
                                                    system::SymbolTint::Secondary));
            // Fetches the symbol just added, as the layout's last item. Nothing may be added
            // between the two statements, or the cast would be applied to another item.
            static_cast<system::SymbolView*>(stats->itemAt(stats->count() - 1)->widget())
                ->setColor(poolAccent());
            auto* use =
                coloured(new SettingsLabel(QStringLiteral("Use ") + summary.recommended->title, 11,
                                           QFont::Medium),
                         poolAccent());
            use->setObjectName(QStringLiteral("poolRecommendation"));
            use->setWordWrap(false);
            stats->addWidget(use);
        }
        lines->addLayout(stats);
    } else {
        auto* waiting = new SettingsLabel(
            enough ? QStringLiteral("Waiting for usage data from the selected subscriptions.")
                   : QStringLiteral("Choose at least two below. Once you choose, new accounts "
                                    "are not added automatically."),
            11, QFont::Normal, 0.6);
        waiting->setObjectName(QStringLiteral("poolNote"));
        lines->addWidget(waiting);
    }
    card->body()->addWidget(padded(lines, 14));
    return card;
}

QWidget* UsagePoolPane::subscriptionsCard(const QList<UsagePoolAccountInput>& offered,
                                          const QSet<QString>& selection)
{
    auto* card = new SettingsCard(QStringLiteral("Subscriptions"), m_content);
    auto* parts = new QVBoxLayout;
    parts->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new SettingsLabel(QStringLiteral("Choose what contributes to this pool"), 13,
                                         QFont::Medium),
                       1);
    heading->addSpacing(8);
    auto* count = new SettingsLabel(QString::number(selection.size()) + QStringLiteral(" selected"),
                                    11, QFont::Medium, 0.6);
    count->setObjectName(QStringLiteral("selectedCount"));
    count->setWordWrap(false);
    heading->addWidget(count);
    parts->addLayout(heading);
    // The old tiles and grid belong to content already waiting for deletion, so the pointers are
    // dropped before new ones are made. A column count of 0 matches no real layout, which makes
    // placeTiles() fill the new grid even if the number of columns is the same as before. With
    // nothing offered, m_grid stays null.
    m_tiles.clear();
    m_grid = nullptr;
    m_gridColumns = 0;
    if (offered.isEmpty()) {
        auto* none = new SettingsLabel(
            QStringLiteral("Connect a Claude or Codex subscription to build a pool."), 11,
            QFont::Normal, 0.6);
        none->setObjectName(QStringLiteral("noSubscriptions"));
        parts->addWidget(none);
    } else {
        m_grid = new QGridLayout;
        m_grid->setSpacing(kTileSpacing);
        // Only `offered` matters to offeredIDs(), so selection and members are left empty.
        const QSet<QString> offeredIDs = UsagePoolChoice{offered, {}, {}}.offeredIDs();
        for (const UsagePoolAccountInput& input : offered) {
            const bool selected = selection.contains(input.id);
            auto* tile = new UsagePoolMemberTile(input, selected, card);
            // The lambda copies the id, the state and the offered ids, because `input` and the
            // local set are gone by the time of a click. `selected` is the state the tile was
            // drawn with, so the click asks for its opposite.
            connect(
                tile, &QAbstractButton::clicked, this, [this, id = input.id, selected, offeredIDs] {
                    // Must stay a named local: it lives until the handler ends, so a rebuild()
                    // that runs during the next call finds it as the current animation and fades.
                    // A temporary would be gone before the preference is set.
                    const kit::AnimatedChange animated({kTileClickMilliseconds, kit::easeInOut()});
                    m_model.accountPreferences().setUsagePoolMember(id, !selected, offeredIDs);
                });
            m_tiles.append(tile);
        }
        parts->addLayout(m_grid);
        // Comes after the loop, as it places the tiles gathered in m_tiles.
        placeTiles();
    }
    card->body()->addWidget(padded(parts, 14));
    return card;
}

QWidget* UsagePoolPane::displayCard(qsizetype selected)
{
    accounts::AccountPreferences& preferences = m_model.accountPreferences();
    auto* card = new SettingsCard(QStringLiteral("Display"), m_content);
    m_overviewSwitch = new SettingsSwitch;
    // Set before the signal is connected, so showing the stored value does not write it back.
    m_overviewSwitch->setChecked(preferences.showUsagePool());
    connect(m_overviewSwitch, &SettingsSwitch::toggled, this,
            [&preferences](bool on) { preferences.setShowUsagePool(on); });
    auto* overviewRow = new SettingsRow(QStringLiteral("Show Usage Pool on Overview"), false,
                                        m_overviewSwitch, card);
    overviewRow->setToolTip(QStringLiteral(
        "Combines selected Claude and Codex subscriptions into one normalized Overview card."));
    card->body()->addWidget(overviewRow);

    const bool enough = selected >= 2;
    m_menuBarSwitch = new SettingsSwitch;
    // Below two subscriptions the switch shows off and is disabled, whatever is stored. As it is
    // connected only afterwards, the stored choice is not overwritten and shows again once enough
    // are selected.
    m_menuBarSwitch->setChecked(enough && preferences.showUsagePoolInMenuBar());
    m_menuBarSwitch->setEnabled(enough);
    connect(m_menuBarSwitch, &SettingsSwitch::toggled, this,
            [&preferences](bool on) { preferences.setShowUsagePoolInMenuBar(on); });
    auto* menuBarRow =
        new SettingsRow(QStringLiteral("Show Usage Pool in the tray"), true, m_menuBarSwitch, card);
    const QString help =
        enough ? QStringLiteral("Adds the normalized pool percentage and pace to the tray as "
                                "ALL.")
               : QStringLiteral("Select at least two subscriptions first.");
    menuBarRow->setToolTip(help);
    // The row and the switch carry the same help, so it appears over either of them.
    m_menuBarSwitch->setToolTip(help);
    card->body()->addWidget(menuBarRow);
    return card;
}

void UsagePoolPane::placeTiles()
{
    // There is no grid when nothing is offered, and a resize can still lead here.
    if (!m_grid) {
        return;
    }
    // 60 comes off the pane's width, 28 of it the padding of 14 on both sides of the card's body.
    // It has to follow the value given to padded(), or the columns would be counted for the wrong
    // width.
    const int available = std::max(0, width() - 2 * 16 - 2 * 14);
    // n tiles have n - 1 gaps, so one gap is added before dividing. A pane 700 wide leaves 640,
    // and 650 / 215 gives 3 columns, which need 3 × 205 + 2 × 10 = 635. A pane too narrow for one
    // tile still gets one column.
    const int columns =
        std::max(1, (available + kTileSpacing) / (kTileMinimumWidth + kTileSpacing));
    // Most steps of a resize keep the number of columns; the grid then stretches the tiles by
    // itself and nothing is moved.
    if (columns == m_gridColumns) {
        return;
    }
    m_gridColumns = columns;
    // Only takes the tiles out of the grid; the widgets live on and are added again below.
    for (UsagePoolMemberTile* tile : m_tiles) {
        m_grid->removeWidget(tile);
    }
    // A QGridLayout does not drop columns it once had. Going from 3 to 2, the third would keep its
    // stretch and hold an empty strip, so all are reset first.
    for (int column = 0; column < m_grid->columnCount(); ++column) {
        m_grid->setColumnStretch(column, 0);
    }
    for (qsizetype position = 0; position < m_tiles.size(); ++position) {
        // Fills row by row in offer order: with 3 columns, position 4 goes to row 1, column 1.
        m_grid->addWidget(m_tiles[position], static_cast<int>(position / columns),
                          static_cast<int>(position % columns));
    }
    // Equal stretch shares the spare width evenly among the columns in use.
    for (int column = 0; column < columns; ++column) {
        m_grid->setColumnStretch(column, 1);
    }
}

void UsagePoolPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The number of columns depends on the width, so it is worked out again at each resize. This
    // also corrects the placing done in the constructor, before the pane has its final size.
    placeTiles();
}

namespace {

QWidget* makeUsagePoolPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    // Made without a parent, so the receiver has to take ownership.
    return new UsagePoolPane(view.appViewModel());
}

// The initialiser does the work: it enters the pane in the registry while the program's static
// objects are set up, without a call from elsewhere.
const bool kUsagePoolPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::UsagePool, {&makeUsagePoolPane, true});

} // namespace

} // namespace quillmere::ui::settings
