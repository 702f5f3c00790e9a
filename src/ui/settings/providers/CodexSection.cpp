/*
 * Lays out the Codex rows again only when the set of optional rows changes. The view model's
 * signals lead to rebuild, which reduces the state to two flags, breakdown and connected, and
 * returns early when they match the last layout. Otherwise it replaces the row container but moves
 * the readout and folder blocks over to the new one. New token counts under an unchanged layout go
 * to refreshBreakdown, which swaps just the editor inside its row. The sign-in is a static
 * coroutine that works on the view model alone and touches no member of the section.
 */
#include "ui/settings/providers/CodexSection.h"

#include "base/NextSignal.h"
#include "model/AppViewModel.h"
#include "model/SettingsKeys.h"
#include "providers/codex/CodexSessionData.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "services/ModelVisibilityPreferences.h"
#include "ui/popover/ConnectionActionsRow.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/accounts/ModelBreakdownEditor.h"
#include "ui/settings/providers/CodexReadoutChoices.h"
#include "ui/settings/providers/CodexTokenFolders.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QMap>
#include <QMetaObject>
#include <QVBoxLayout>

#include <memory>

namespace quillmere::ui::settings {

namespace {

using core::ConnectionDoctorOutcome;
using providers::codex::CodexUsageViewModel;

// A switch row found by search under its title.
QWidget* codexSwitchRow(const QString& title, SettingsSwitch* toggle)
{
    QWidget* row = spreadSwitchRow(title, toggle, nullptr);
    markSettingsAnchor(*row, title, 4);
    return row;
}

} // namespace

CodexSection::CodexSection(SettingsView& view, CodexUsageViewModel& codex, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_codex(codex)
{
    setObjectName(QStringLiteral("codexSection"));
    ProviderPaneParts::column(*this, 0);
    m_visibility = new services::ModelVisibilityPreferences(view.preferences(), this);
    m_readouts = new CodexReadoutChoices(view, codex, this);
    m_folders = new CodexTokenFolders(codex, this);
    for (const auto signal :
         {&CodexUsageViewModel::settingsChanged, &CodexUsageViewModel::connectionChanged,
          &CodexUsageViewModel::lastUpdatedChanged}) {
        connect(&codex, signal, this, &CodexSection::rebuild);
    }
    // Order matters: rebuild may create or drop the breakdown row, and refreshBreakdown works on
    // what results. After a fresh row it finds the counts already shown and returns; without a row
    // it returns at once.
    connect(&codex, &CodexUsageViewModel::sessionDataChanged, this, [this] {
        rebuild();
        refreshBreakdown();
    });
    // m_shape is still empty here, and an empty optional equals no shape, so this first call
    // always builds the rows.
    rebuild();
}

QWidget* CodexSection::make(SettingsView& view)
{
    auto* codex = view.appViewModel().codexVM();
    // No parent is passed, so the caller owns the returned widget until it is placed in one.
    return codex ? new CodexSection(view, *codex) : nullptr;
}

bool CodexSection::signInReconnected(bool connected, bool hasError,
                                     std::optional<ConnectionDoctorOutcome> outcome,
                                     std::optional<base::Instant> lastUpdated, base::Instant since)
{
    // A reading from before the sign-in says nothing about the new sign-in.
    const bool newReading = lastUpdated && !(*lastUpdated < since);
    // A reading at exactly `since` counts: with since at 100, readings at 100 and 105 pass, while
    // 99 or no reading fails. An empty outcome differs from Repaired and passes; an outcome
    // already at Repaired gives false, so one repair is not reported twice.
    return connected && !hasError && outcome != ConnectionDoctorOutcome::Repaired && newReading;
}

QCoro::Task<> CodexSection::signInAndReportRepair(QPointer<CodexUsageViewModel> codex)
{
    if (!codex) {
        co_return;
    }
    const base::Instant since = codex->now();
    // The sign-in returns with its first reading started; the verdict waits for that reading.
    const auto connectEnded = std::make_shared<bool>(false);
    // Watching begins before the sign-in because webConnectEnded may fire while that is still
    // awaited; waiting for the signal only afterwards would then miss it. The flag is shared, so
    // the slot and the suspended coroutine both keep it alive.
    const QMetaObject::Connection watch =
        QObject::connect(codex.data(), &providers::codex::CodexUsageViewModel::webConnectEnded,
                         codex.data(), [connectEnded] { *connectEnded = true; });
    co_await codex->signInWithChatGPT();
    // The view model can be destroyed during either wait, so the QPointer is tested again after
    // each. An error skips the second wait and gives no repair verdict.
    if (codex && !codex->errorMessage() && !*connectEnded) {
        co_await base::nextSignal(codex.data(),
                                  &providers::codex::CodexUsageViewModel::webConnectEnded);
    }
    QObject::disconnect(watch);
    if (codex && signInReconnected(codex->isConnected(), codex->errorMessage().has_value(),
                                   codex->lastDoctorOutcome(), codex->lastUpdated(), since)) {
        codex->setLastDoctorOutcome(ConnectionDoctorOutcome::Repaired);
    }
}

QStringList CodexSection::rowTitles() const
{
    return m_rows ? settingsAnchorsIn(*m_rows) : QStringList();
}

ModelBreakdownEditor* CodexSection::breakdownEditor() const
{
    return m_editor;
}

CodexSection::Shape CodexSection::currentShape() const
{
    // The editor shows nothing without models: no row for it until there are some.
    return {m_codex.showTokenDetails() && !m_codex.sessionData().modelBreakdown.isEmpty(),
            m_codex.isConnected()};
}

void CodexSection::rebuild()
{
    const Shape shape = currentShape();
    if (m_shape == shape) {
        return;
    }
    m_shape = shape;
    // The kept blocks leave the old rows before those go.
    for (QWidget* kept : {static_cast<QWidget*>(m_readouts), static_cast<QWidget*>(m_folders)}) {
        // Deleting the old container would delete its children too, so both blocks go back to the
        // section first. Changing the parent hides a widget, hence the show() calls once they are
        // placed again.
        kept->setParent(this);
    }
    if (m_rows) {
        // The deletion waits for the event loop, so the old rows are hidden and taken out of the
        // layout now; otherwise they would stay visible beside the new ones until then.
        m_rows->hide();
        layout()->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    m_breakdownRow = nullptr;
    m_repairRow = nullptr;
    auto* rows = new DividedRows(14, 11, this);
    m_rows = rows;
    rows->addRow(m_readouts);
    rows->addRow(m_folders);
    if (shape.breakdown) {
        rows->addRow(breakdownRow());
    }
    rows->addRow(codexSwitchRow(
        QStringLiteral("Usage notifications"),
        CodexReadoutChoices::settingSwitch(m_codex, &CodexUsageViewModel::notificationsEnabled,
                                           &CodexUsageViewModel::setNotificationsEnabled)));
    // The binder belongs to the row container and goes with it, so each layout makes its own. The
    // callback holds the app view model by reference, which therefore has to outlive these rows.
    auto* binder = new SettingsBinder(m_view.preferences(), rows);
    app::AppViewModel& model = m_view.appViewModel();
    rows->addRow(codexSwitchRow(QStringLiteral("Notify when an agent finishes or needs you"),
                                binder->boolSwitch(SettingsKeys::codexAgentAlerts, [&model] {
                                    model.updateAgentActivityMonitors();
                                })));
    if (shape.connected) {
        m_repairRow = repairRow();
        rows->addRow(m_repairRow);
    }
    m_readouts->show();
    m_folders->show();
    layout()->addWidget(rows);
    rows->show(); // at once, not on the layout's queued show: no frame without rows
}

QWidget* CodexSection::breakdownRow()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("codexBreakdownRow"));
    ProviderPaneParts::column(*row, 0);
    m_breakdownRow = row;
    // The previous editor may still be waiting for its deletion. Forgetting it makes
    // refreshBreakdown build a new one even for equal counts, where its early return would leave
    // this row empty. It also means that the editor starts folded after a new layout.
    m_editor.clear();
    m_shownBreakdown.clear();
    refreshBreakdown();
    return row;
}

void CodexSection::refreshBreakdown()
{
    if (!m_breakdownRow) {
        return;
    }
    const QHash<QString, qint64>& breakdown = m_codex.sessionData().modelBreakdown;
    if (m_editor && breakdown == m_shownBreakdown) {
        return;
    }
    m_shownBreakdown = breakdown;
    // A new count replaces the editor; it stays unfolded if it was.
    const bool expanded = m_editor && m_editor->isExpanded();
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
    }
    QMap<QString, qint64> counts;
    for (auto entry = breakdown.cbegin(); entry != breakdown.cend(); ++entry) {
        counts.insert(entry.key(), entry.value());
    }
    m_editor = new ModelBreakdownEditor(*m_visibility, core::ToolID::Codex, counts, m_breakdownRow);
    m_editor->setExpanded(expanded);
    m_breakdownRow->layout()->addWidget(m_editor);
    m_editor->show();
}

QWidget* CodexSection::repairRow()
{
    QPointer<CodexUsageViewModel> codex(&m_codex);
    auto* row = new popover::ConnectionActionsRow(
        [codex]() -> QCoro::Task<> {
            if (codex) {
                co_await codex->runDoctor();
            }
        },
        [codex]() -> QCoro::Task<> {
            if (codex) {
                co_await codex->signOut();
            }
        },
        [codex]() -> QCoro::Task<> { return signInAndReportRepair(codex); });
    row->setObjectName(QStringLiteral("codexRepairRow"));
    const auto update = [this, row] {
        row->setState(m_codex.isRunningDoctor(), m_codex.lastDoctorOutcome());
    };
    // The first call fills in the present state; later ones come from doctorChanged. With the row
    // as context, the connection ends when a new layout deletes the row.
    update();
    connect(&m_codex, &CodexUsageViewModel::doctorChanged, row, update);
    return row;
}

} // namespace quillmere::ui::settings
