/*
 * Builds the settings pane of one provider and keeps it in step with the app model. The registry
 * entry at the end makes the pane, whose header switch only writes the tool's enabled state to the
 * model. The header and the pane both listen for the model's enabled-set change: the header
 * redraws its badge, status and switch, and the pane creates or discards the rows below. The
 * switch's animation reaches the pane through a scope object that is current while the model
 * changes, so a change from elsewhere without such a scope takes effect at once. Tools without a
 * section of their own get generic rows, for which the column block and the meter pickers are
 * built here too.
 */
#include "ui/settings/providers/ProviderPane.h"

#include "accounts/AccountDiscoveryService.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/ProviderUsageViewModel.h"
#include "model/AppViewModel.h"
#include "model/ProviderMeterColumns.h"
#include "model/SettingsKeys.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CapsulePaint.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/providers/AntigravitySection.h"
#include "ui/settings/providers/ClaudeSection.h"
#include "ui/settings/providers/CodexSection.h"
#include "ui/settings/providers/CopilotSection.h"
#include "ui/settings/providers/CursorSection.h"
#include "ui/settings/providers/GeminiSection.h"
#include "ui/settings/providers/OpenCodeSection.h"
#include "ui/settings/providers/ProviderConnectionStatus.h"
#include "ui/settings/providers/ProviderPaneParts.h"
#include "ui/settings/providers/ProviderSettingsContent.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <memory>

namespace quillmere::ui::settings {

namespace {

using core::ToolID;

// Marks the fold animations by object name: fold() looks one up to stop it and isFolding() to
// report it, so both must use this same name.
constexpr char kFoldName[] = "providerPaneFold";

// Only the secondary dot depends on the palette; it leaves the switch and takes the half-strength
// primary colour. This is why the header refreshes on a palette change.
QColor connectionDotColor(ProviderConnectionStatus::Dot dot, const QPalette& palette)
{
    switch (dot) {
    case ProviderConnectionStatus::Dot::green:
        return ProviderPaneParts::green();
    case ProviderConnectionStatus::Dot::orange:
        return ProviderPaneParts::orange();
    case ProviderConnectionStatus::Dot::red:
        return ProviderPaneParts::red();
    case ProviderConnectionStatus::Dot::secondary:
        break;
    }
    return SettingsPalette::primary(palette, 0.5);
}

// The column block and the meter pickers of a snapshot tool with several meters; holds the
// column provider they read for as long as they live. The pickers follow the columns.
class GenericDisplayControls : public QWidget {
public:
    // Takes ownership of `columns`, which must not be null: the block and the signal connections
    // below dereference it at once. The view and the view model are kept as references and must
    // outlive the widget.
    GenericDisplayControls(SettingsView& view, core::ProviderUsageViewModel& viewModel,
                           std::unique_ptr<menubar::ProviderMeterColumns> columns)
        : m_view(view)
        , m_viewModel(viewModel)
        , m_columns(std::move(columns))
    {
        QVBoxLayout* layout = ProviderPaneParts::column(*this, 12);
        auto* block = new MenuBarColumnsBlock(viewModel.toolID(), *m_columns, readouts(),
                                              view.preferences(), this);
        block->followMenuBar(view.appViewModel());
        layout->addWidget(block);
        m_pickers = new QWidget(this);
        m_pickerColumn = ProviderPaneParts::column(*m_pickers, 12);
        layout->addWidget(m_pickers);
        // The pickers depend on three things: whether there is a right column, which meter is
        // preferred, and which meters the snapshot offers. A change in any of them rebuilds the
        // pickers, while the column block above stays.
        const core::MenuBarColumnState& state = m_columns->columnState();
        connect(&state, &core::MenuBarColumnState::rightRawChanged, this,
                &GenericDisplayControls::refreshPickers);
        connect(&viewModel, &core::ProviderUsageViewModel::preferredMenuBarMeterIDChanged, this,
                &GenericDisplayControls::refreshPickers);
        connect(&viewModel, &core::ProviderUsageViewModel::snapshotChanged, this,
                &GenericDisplayControls::refreshPickers);
        refreshPickers();
    }

private:
    // Built anew for each use from the members, so no readouts object has to be kept in step with
    // them.
    MenuBarReadouts readouts() const
    {
        return MenuBarReadouts::snapshot(*m_columns, m_viewModel, m_view.preferences());
    }

    // Replaces all pickers instead of updating them, because their number, the first one's title
    // and the options can all change together.
    void refreshPickers()
    {
        // takeAt() hands over the layout item but not its widget, so both are disposed of here.
        // The widget goes later, since a choice made in a picker can lead back here through the
        // column signals while that picker is still running its callback.
        while (QLayoutItem* item = m_pickerColumn->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->deleteLater();
            }
            delete item;
        }
        QList<SpreadPicker::Option> options;
        for (const core::ProviderMeter& meter : m_viewModel.menuBarMeterChoices()) {
            options.append({meter.id, meter.label});
        }
        // Without a right column there is one picker, titled "Display"; with one there are two,
        // "Left column" and "Right column". The title doubles as the object name, so the first
        // picker's name changes with the layout.
        const std::optional<QString> right = m_columns->effectiveRightColumn();
        const QString leftTitle = right ? QStringLiteral("Left column") : QStringLiteral("Display");
        auto* left = new SpreadPicker(leftTitle, options, m_pickers);
        left->setObjectName(leftTitle);
        left->setSelection(m_columns->leftColumn());
        left->onChoose = [this](const QString& id) { readouts().setMenuBarLeftColumn(id); };
        m_pickerColumn->addWidget(left);
        if (right) {
            auto* rightPicker =
                new SpreadPicker(QStringLiteral("Right column"), options, m_pickers);
            rightPicker->setObjectName(QStringLiteral("Right column"));
            rightPicker->setSelection(*right);
            rightPicker->onChoose = [this](const QString& id) {
                readouts().setMenuBarRightColumn(id);
            };
            m_pickerColumn->addWidget(rightPicker);
        }
    }

    SettingsView& m_view;
    core::ProviderUsageViewModel& m_viewModel;
    // Owned here because the block, the readouts and the picker callbacks all refer to it.
    std::unique_ptr<menubar::ProviderMeterColumns> m_columns;
    QWidget* m_pickers = nullptr;
    QVBoxLayout* m_pickerColumn = nullptr;
};

// The widget is returned without a parent, so the caller has to take it over. A pane without a
// tool gets just the stretch, which otherwise keeps the content at the top.
QWidget* makeProviderPane(SettingsView& view, const SettingsPane& pane)
{
    auto* content = new QWidget;
    QVBoxLayout* column = settingsPaneColumn(*content);
    if (pane.tool) {
        column->addWidget(new ProviderPaneView(view, *pane.tool, content));
    }
    column->addStretch(1);
    return content;
}

} // namespace

// The plan badge: the plan on a blue capsule, ending in "…" when the header is too narrow for
// it, so that a long plan (one per account) never widens the window; a cut plan is shown whole
// above the badge's help in its tool tip.
class PlanBadge : public QWidget {
public:
    explicit PlanBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFont(settingsFont(11, QFont::Medium));
        // Maximum lets the layout shrink the badge below its size hint, down to minimumSizeHint(),
        // but never stretch it; the shortening depends on this.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    QString text() const { return m_text; }
    void setText(const QString& text)
    {
        m_text = text;
        // The size hint comes from the text, so the layout has to ask again; update() alone would
        // paint the new plan in the old width.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // The extra pixel keeps an uncut plan from being shortened at its own size hint: a text 60
        // px wide asks for 60 + 16 + 1 = 77, which leaves shownText() 61 to fit it in.
        return {fontMetrics().horizontalAdvance(m_text) + 2 * kPadding + 1,
                fontMetrics().height() + 6};
    }
    QSize minimumSizeHint() const override
    {
        // Room for one wide letter and the ellipsis, so that a squeezed badge still shows that
        // there is a plan.
        return {fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")) + 2 * kPadding,
                sizeHint().height()};
    }

protected:
    bool event(QEvent* event) override
    {
        // Steps in only when the plan is cut; a plan that fits falls through to QWidget, which
        // shows the plain help. Tool tip events are QHelpEvents, which makes the cast below valid.
        if (event->type() == QEvent::ToolTip && shownText() != m_text) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               m_text + u'\n' + toolTip(), this);
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = SettingsPalette::blue();
        fill.setAlphaF(0.12F);
        // The shortened text fits between the paddings, so centred on the whole capsule it
        // stands centred between them.
        kit::paintTextCapsule(painter, QRectF(rect()), shownText(), font(), SettingsPalette::blue(),
                              fill);
    }

private:
    QString shownText() const
    {
        // Works from the current width, so the text is cut afresh after each resize: a badge 100
        // px wide leaves 84 px for it. A text that fits comes back unchanged, which event() uses
        // to tell whether it was cut.
        return fontMetrics().elidedText(m_text, Qt::ElideRight, width() - 2 * kPadding);
    }

    static constexpr int kPadding = 8;
    QString m_text;
};

ProviderHeaderRow::ProviderHeaderRow(ToolID tool, app::AppViewModel& model,
                                     base::Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_model(model)
    , m_preferences(preferences)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    layout->addWidget(new SettingsLabel(core::displayName(tool), 13, QFont::DemiBold), 0,
                      Qt::AlignVCenter);
    m_badge = new PlanBadge(this);
    m_badge->setObjectName(QStringLiteral("providerPlanBadge"));
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    // The dot and its text share one widget, so refresh() can hide both together and they leave no
    // gap behind.
    m_status = new QWidget(this);
    QHBoxLayout* statusLayout = ProviderPaneParts::row(*m_status, 6);
    m_dot = new StatusDot(m_status);
    auto* dot = m_dot;
    m_statusText = new SettingsLabel(QString(), 12, QFont::Normal, 0.6, m_status);
    m_statusText->setWordWrap(false);
    statusLayout->addWidget(dot, 0, Qt::AlignVCenter);
    statusLayout->addWidget(m_statusText, 0, Qt::AlignVCenter);
    layout->addWidget(m_status, 0, Qt::AlignVCenter);

    m_switch = new SettingsSwitch(this);
    m_switch->setAccessibleName(core::displayName(tool));
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        // The pane's rows come and go with the switch's animation.
        const kit::AnimatedChange animated(switchAnimation());
        m_model.setToolEnabled(m_tool, on);
    });

    connect(&model, &app::AppViewModel::enabledToolIDsChanged, this, &ProviderHeaderRow::refresh);
    // The added accounts are followed anew before the redraw, so that the relays belong to the
    // accounts the new status counts.
    connect(&model, &app::AppViewModel::secondaryAccountsChanged, this, [this] {
        followExtraAccounts();
        refresh();
    });
    connect(&model.accountDiscovery(), &accounts::AccountDiscoveryService::accountsChanged, this,
            &ProviderHeaderRow::refresh);
    // provider() does not hand out a QObject, so the cast finds the object whose changes the relay
    // passes on. The relay is a child of the row and ends with it.
    new ChangeRelay(
        dynamic_cast<QObject*>(model.provider(tool)), [this] { refresh(); }, this);
    followExtraAccounts();
    connect(&preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::showConnectedStatusInSettings.name()) {
            refresh();
        }
    });
    refresh();
}

// The Claude and Cursor statuses count the added accounts too: each one's change redraws.
void ProviderHeaderRow::followExtraAccounts()
{
    // The relays are children of one holder, so deleting it drops all the old ones at once and no
    // account is followed twice. On the first call it is null, which delete accepts. For tools
    // other than Claude and Cursor the new holder stays empty.
    delete m_extraRelays;
    m_extraRelays = new QObject(this);
    QList<QObject*> extras;
    if (m_tool == ToolID::Claude) {
        for (QObject* extra : m_model.secondaryClaudeVMs()) {
            extras.append(extra);
        }
    } else if (m_tool == ToolID::Cursor) {
        for (QObject* extra : m_model.secondaryCursorVMs()) {
            extras.append(extra);
        }
    }
    for (QObject* extra : extras) {
        new ChangeRelay(
            extra, [this] { refresh(); }, m_extraRelays);
    }
}

kit::ChangeAnimation ProviderHeaderRow::switchAnimation()
{
    return {220, kit::easeInOut()};
}

QString ProviderHeaderRow::badgeText() const
{
    // isHidden() is true only when the badge itself is hidden, not when the pane around it is off
    // screen, so the text can be read before the window is shown.
    return m_badge->isHidden() ? QString() : m_badge->text();
}

QString ProviderHeaderRow::statusText() const
{
    return m_status->isHidden() ? QString() : m_statusText->text();
}

QColor ProviderHeaderRow::statusDotColor() const
{
    // While the status is hidden this is still the last colour set, as refresh() changes the dot
    // only when there is a status.
    return m_dot->color();
}

void ProviderHeaderRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refresh(); // the grey dot follows the light or dark look
    }
}

// Reads everything from the model again, so it can be called at any time and as often as changes
// arrive.
void ProviderHeaderRow::refresh()
{
    const std::optional<QString> badge = providerPlanBadge(m_model, m_tool);
    m_badge->setText(badge.value_or(QString()));
    m_badge->setToolTip(providerPlanBadgeHelp(m_tool));
    m_badge->setVisible(badge.has_value());

    const std::optional<ProviderConnectionStatus> status = providerConnectionStatus(
        m_model, m_tool, SettingsKeys::showConnectedStatusInSettings.read(m_preferences));
    m_status->setVisible(status.has_value());
    if (status) {
        m_statusText->setText(status->text);
        m_dot->setColor(connectionDotColor(status->dot, palette()));
    }

    // Setting the switch from the model must not emit toggled(), or the handler would write the
    // same state back to the model as if the user had clicked.
    const QSignalBlocker quiet(m_switch);
    const bool enabled = m_model.enabledToolIDs().contains(m_tool);
    m_switch->setChecked(enabled);
    const QString name = core::displayName(m_tool);
    m_switch->setToolTip(enabled ? QStringLiteral("Hide ") + name +
                                       QStringLiteral(" from the app (tray, popover, settings).")
                                 : QStringLiteral("Show ") + name + QStringLiteral(" in the app."));
}

ProviderPaneView::ProviderPaneView(SettingsView& view, ToolID tool, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_tool(tool)
{
    setObjectName(QStringLiteral("providerPane"));
    QVBoxLayout* layout = ProviderPaneParts::column(*this, 16);
    auto* hint = new SettingsLabel(offHint(tool), 11, QFont::Normal, 0.6, this);
    hint->setContentsMargins(4, 0, 4, 0);
    m_hint = hint;
    layout->addWidget(m_hint);

    auto* card = new SettingsCard(std::nullopt, this);
    m_cardBody = card->body();
    m_header = new ProviderHeaderRow(tool, view.appViewModel(), view.preferences(), card);
    m_cardBody->addWidget(m_header);
    layout->addWidget(card);

    connect(&view.appViewModel(), &app::AppViewModel::enabledToolIDsChanged, this,
            &ProviderPaneView::rebuildRows);
    // Runs before the pane is visible, so the first rows appear without motion. With the tool off
    // it returns early and leaves the hint as the layout shows it.
    rebuildRows();
}

QString ProviderPaneView::offHint(ToolID tool)
{
    return QStringLiteral("Turn on ") + core::displayName(tool) +
           QStringLiteral(" to connect it and see its settings.");
}

bool ProviderPaneView::isFolding() const
{
    return findChild<QVariantAnimation*>(QString::fromLatin1(kFoldName)) != nullptr;
}

// Brings the hint and the rows in line with the enabled set. m_below stands for the state shown:
// it is set exactly while the rows count as on, even if they are still folding.
void ProviderPaneView::rebuildRows()
{
    const bool on = m_view.appViewModel().enabledToolIDs().contains(m_tool);
    // The signal covers all tools, so most calls may concern another one. Off with no rows gives
    // false == false and returns; on with no rows gives true == false and goes on to build them.
    if (on == !m_below.isNull()) {
        return; // the rows already match the switch
    }
    // Only a change made with an animation moves; any other shows its result at once.
    const kit::ChangeAnimation* animation = kit::AnimatedChange::current();
    // Copied, since the animation must outlast the scope that `animation` points into. A hidden
    // pane or reduced motion gives nullopt, and fold() then jumps to the result.
    const std::optional<kit::ChangeAnimation> motion =
        animation && isVisible() && !settingsReduceMotion(*this)
            ? std::optional<kit::ChangeAnimation>(*animation)
            : std::nullopt;
    // The hint is kept for the pane's whole life and only folds, opposite to the rows; the rows
    // are discarded and made anew each time.
    fold(*m_hint, !on, motion, false);
    if (m_below) {
        // Deleted later: the change may come from a control inside the rows.
        fold(*m_below, false, motion, true);
    }
    // Cleared at once although the old widget may still be shrinking: rows() then reports none,
    // and turning the tool on again builds a fresh widget instead of reviving one that is due for
    // deletion.
    m_below.clear();
    m_rule.clear();
    m_rows.clear();
    if (!on) {
        return;
    }
    m_below = new QWidget(this);
    QVBoxLayout* below = ProviderPaneParts::column(*m_below, 0);
    m_rule = new SettingsDivider(m_below);
    below->addWidget(m_rule);
    m_rows = providerSections(m_view, m_tool);
    // A tool without settings rows still gets the divider, and m_below is set all the same, so the
    // check at the top keeps working.
    if (m_rows) {
        below->addWidget(m_rows);
    }
    // Joins the card before it is folded in, because the layout gives it a new parent and a change
    // of parent hides a widget.
    m_cardBody->addWidget(m_below);
    fold(*m_below, true, motion, false);
}

void ProviderPaneView::fold(QWidget& part, bool shown,
                            const std::optional<kit::ChangeAnimation>& motion, bool discard)
{
    // The end state of each fold, with or without motion. The height limit has to go, or rows that
    // grow later would be clipped, and clearing the effect also deletes it. With `discard` the
    // part must sit in m_cardBody, as m_below does.
    const auto settle = [this, discard](QWidget& settled, bool visible) {
        settled.setMaximumHeight(QWIDGETSIZE_MAX);
        settled.setGraphicsEffect(nullptr);
        settled.setVisible(visible);
        if (discard) {
            m_cardBody->removeWidget(&settled);
            settled.deleteLater();
        }
    };
    if (!motion) {
        settle(part, shown);
        return;
    }
    // A stop before the end does not emit finished(), so the interrupted fold never settles: it
    // neither hides nor discards the part that the new fold is about to move.
    if (auto* running = part.findChild<QVariantAnimation*>(QString::fromLatin1(kFoldName),
                                                           Qt::FindDirectChildrenOnly)) {
        running->stop(); // turned back half-way: the new fold starts where this one is
    }
    // It grows from nothing or shrinks away, fading in or out as it goes.
    const int from = part.isHidden() ? 0 : part.height();
    const int to = shown ? part.sizeHint().height() : 0;
    // The limit is set before the part is shown, or it could appear at full height first. A part
    // on its way out also stays visible until settle() hides it.
    part.setMaximumHeight(from);
    part.setVisible(true);
    auto* opacity = new QGraphicsOpacityEffect(&part);
    opacity->setOpacity(shown ? 0.0 : 1.0);
    part.setGraphicsEffect(opacity);
    auto* move = new QVariantAnimation(&part);
    move->setObjectName(QString::fromLatin1(kFoldName));
    move->setDuration(motion->milliseconds);
    move->setEasingCurve(motion->curve);
    move->setStartValue(0.0);
    move->setEndValue(1.0);
    // The part owns the effect and deletes it when another replaces it or settle() clears it, so
    // the step below must check that it still exists.
    QPointer<QGraphicsOpacityEffect> fading(opacity);
    connect(move, &QVariantAnimation::valueChanged, &part,
            [&part, fading, from, to, shown](const QVariant& value) {
                const double share = value.toDouble();
                // The height runs from `from` to `to` with the eased share. Growing from 0 to 240
                // px, a share of 0.25 gives 60 px at opacity 0.25; shrinking from 240 to 0 it
                // gives 240 - 60 = 180 px at opacity 0.75.
                part.setMaximumHeight(from + static_cast<int>(std::lround((to - from) * share)));
                if (fading) {
                    fading->setOpacity(shown ? share : 1.0 - share);
                }
            });
    // `part` is the context object, so the connection ends with it and the captured reference is
    // not used after its deletion.
    connect(move, &QAbstractAnimation::finished, &part,
            [&part, settle, shown] { settle(part, shown); });
    // The animation deletes itself when it ends or is stopped, which is what lets isFolding() turn
    // false again.
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

// The tools with a section of their own are tried first; only the others are looked up as simple
// providers. The caller must put the result into a layout or give it a parent, and be ready for
// null.
QWidget* providerSections(SettingsView& view, ToolID tool)
{
    app::AppViewModel& model = view.appViewModel();
    if (tool == ToolID::Claude) {
        return ClaudeSection::make(view);
    }
    if (tool == ToolID::Codex) {
        return CodexSection::make(view);
    }
    if (tool == ToolID::Gemini) {
        return GeminiSection::make(view);
    }
    if (tool == ToolID::Copilot) {
        return CopilotSection::make(view);
    }
    if (tool == ToolID::Antigravity) {
        return AntigravitySection::make(view);
    }
    if (tool == ToolID::OpenCode) {
        return OpenCodeSection::make(view);
    }
    if (tool == ToolID::Cursor) {
        return CursorSection::make(view);
    }
    core::ProviderUsageViewModel* viewModel = model.simpleProviderViewModel(tool);
    if (!viewModel) {
        return nullptr;
    }
    auto* rows = new DividedRows(14, 11);
    rows->addRow(new ProviderSettingsContent(view, *viewModel));
    return rows;
}

bool offersMeterColumns(SettingsView& view, core::ProviderUsageViewModel& viewModel)
{
    // value() yields a null pointer for a tool without a column state, and the && below then stops
    // before dereferencing it.
    core::MenuBarColumnState* state =
        view.appViewModel().meterColumnStates().value(viewModel.toolID());
    // The columns object is built just to count its options and dropped again. With a single
    // option there would be nothing to choose.
    return state && menubar::ProviderMeterColumns(viewModel, *state).options().size() >= 2;
}

QWidget* genericProviderSection(SettingsView& view, core::ProviderUsageViewModel& viewModel)
{
    // The state is dereferenced without a check, which is why offersMeterColumns() must have
    // returned true for this view model first. The new columns object passes to the controls,
    // which own it from then on.
    core::MenuBarColumnState* state =
        view.appViewModel().meterColumnStates().value(viewModel.toolID());
    return new GenericDisplayControls(
        view, viewModel, std::make_unique<menubar::ProviderMeterColumns>(viewModel, *state));
}

// The constant exists for its initialiser, which registers the factory during static
// initialisation, so no other code has to name this pane.
const bool kProviderPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::Provider, {&makeProviderPane, true});

} // namespace quillmere::ui::settings
