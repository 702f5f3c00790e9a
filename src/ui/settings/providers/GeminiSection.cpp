#include "ui/settings/providers/GeminiSection.h"

#include "core/MenuBarColumnState.h"
#include "model/AppViewModel.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "services/ModelVisibilityPreferences.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/accounts/ModelBreakdownEditor.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QLayout>
#include <QVBoxLayout>

#include <functional>

namespace quillmere::ui::settings {

namespace {

using providers::GeminiDisplayMode;
using providers::gemini::GeminiUsageViewModel;

QList<SpreadPicker::Option> geminiModeOptions()
{
    QList<SpreadPicker::Option> options;
    for (const GeminiDisplayMode mode : providers::allGeminiDisplayModes()) {
        options.append({providers::toRaw(mode), GeminiUsageViewModel::title(mode)});
    }
    return options;
}

// A switch row found by search under its title.
QWidget* geminiSwitchRow(const QString& title, bool on, std::function<void(bool)> toggled,
                         QObject* context)
{
    auto* toggle = new SettingsSwitch;
    toggle->setChecked(on);
    QObject::connect(toggle, &QAbstractButton::toggled, context, std::move(toggled));
    QWidget* row = spreadSwitchRow(title, toggle, nullptr);
    markSettingsAnchor(*row, title, 4);
    return row;
}

} // namespace

GeminiSection::GeminiSection(SettingsView& view, GeminiUsageViewModel& gemini, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_gemini(gemini)
    , m_models(new services::ModelVisibilityPreferences(view.preferences(), this))
{
    setObjectName(QStringLiteral("geminiSection"));
    ProviderPaneParts::column(*this, 0);
    connect(&gemini, &GeminiUsageViewModel::changed, this, &GeminiSection::rebuild);
    rebuild();
}

QWidget* GeminiSection::make(SettingsView& view)
{
    auto* gemini = view.appViewModel().geminiVM();
    return gemini ? new GeminiSection(view, *gemini) : nullptr;
}

std::optional<QString> GeminiSection::suggestedRight(const QString& left)
{
    const std::optional<GeminiDisplayMode> mode = providers::geminiDisplayModeFromRaw(left);
    const bool percent = mode == GeminiDisplayMode::percentage ||
                         mode == GeminiDisplayMode::percentageWithRate ||
                         mode == GeminiDisplayMode::percentageWithReset;
    return providers::toRaw(percent ? GeminiDisplayMode::tokenCount
                                    : GeminiDisplayMode::percentageWithRate);
}

MenuBarReadouts GeminiSection::readouts(GeminiUsageViewModel& gemini, SettingsView& view)
{
    QPointer<GeminiUsageViewModel> guarded(&gemini);
    return MenuBarReadouts(
        gemini, view.preferences(),
        [guarded](const QString& raw) {
            const std::optional<GeminiDisplayMode> mode = providers::geminiDisplayModeFromRaw(raw);
            if (guarded && mode) {
                guarded->setDisplayMode(*mode);
            }
        },
        &GeminiSection::suggestedRight);
}

QStringList GeminiSection::rowTitles() const
{
    QStringList titles;
    if (!m_rows) {
        return titles;
    }
    for (const QWidget* widget : m_rows->findChildren<QWidget*>()) {
        if (const std::optional<QString> anchor = settingsAnchor(*widget)) {
            titles.append(*anchor);
        } else if (qobject_cast<const SpreadPicker*>(widget) ||
                   qobject_cast<const ModelBreakdownEditor*>(widget) ||
                   qobject_cast<const MenuBarColumnsBlock*>(widget)) {
            titles.append(widget->objectName());
        }
    }
    return titles;
}

void GeminiSection::rebuild()
{
    // Rebuilt only when what the rows show changes, so an open picker stays open meanwhile.
    const std::optional<QString> right = m_gemini.effectiveRightColumn();
    QStringList shape{QString::number(m_gemini.availableColumns().size()),
                      providers::toRaw(m_gemini.displayMode()), right.value_or(QString()),
                      m_gemini.showTokenDetails() ? QStringLiteral("details") : QString(),
                      m_gemini.notificationsEnabled() ? QStringLiteral("notify") : QString()};
    if (m_gemini.showTokenDetails()) {
        const QMap<QString, qint64>& breakdown = m_gemini.sessionData().modelBreakdown;
        for (auto it = breakdown.cbegin(); it != breakdown.cend(); ++it) {
            shape << it.key() << QString::number(*it);
        }
    }
    const QString joined = shape.join(u'\x1f');
    if (m_rows && joined == m_shape) {
        return;
    }
    m_shape = joined;
    if (m_rows) {
        m_rows->hide();
        layout()->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    auto* rows = new DividedRows(14, 11, this);
    m_rows = rows;
    rows->addRow(displayPickers());
    QPointer<GeminiUsageViewModel> gemini(&m_gemini);
    rows->addRow(geminiSwitchRow(
        QStringLiteral("Show token details"), m_gemini.showTokenDetails(),
        [gemini](bool on) {
            if (gemini) {
                gemini->setShowTokenDetails(on);
            }
        },
        rows));
    const QMap<QString, qint64>& breakdown = m_gemini.sessionData().modelBreakdown;
    // An editor without models draws nothing: its row would stand empty.
    if (m_gemini.showTokenDetails() &&
        !ModelBreakdownEditor::rows(breakdown, m_models->excludedModels(core::ToolID::Gemini))
             .isEmpty()) {
        auto* editor = new ModelBreakdownEditor(*m_models, core::ToolID::Gemini, breakdown);
        editor->setObjectName(QStringLiteral("Model breakdown"));
        rows->addRow(editor);
    }
    rows->addRow(geminiSwitchRow(
        QStringLiteral("Usage notifications"), m_gemini.notificationsEnabled(),
        [gemini](bool on) {
            if (gemini) {
                gemini->setNotificationsEnabled(on);
            }
        },
        rows));
    layout()->addWidget(rows);
}

QWidget* GeminiSection::displayPickers()
{
    auto* block = new QWidget;
    QVBoxLayout* column = ProviderPaneParts::column(*block, 12);
    base::Preferences& preferences = m_view.preferences();
    const QString left = providers::toRaw(m_gemini.displayMode());
    if (m_gemini.availableColumns().size() < 2) {
        auto* picker = new SpreadPicker(QStringLiteral("Display"), geminiModeOptions(), block);
        picker->setObjectName(QStringLiteral("Display"));
        picker->setSelection(left);
        picker->onChoose = [this](const QString& raw) {
            if (const auto mode = providers::geminiDisplayModeFromRaw(raw)) {
                m_gemini.setDisplayMode(*mode);
            }
        };
        column->addWidget(picker);
        return block;
    }
    auto* columns = new MenuBarColumnsBlock(core::ToolID::Gemini, m_gemini,
                                            readouts(m_gemini, m_view), preferences, block);
    columns->setObjectName(QStringLiteral("Tray"));
    columns->followMenuBar(m_view.appViewModel());
    column->addWidget(columns);
    const std::optional<QString> right = m_gemini.effectiveRightColumn();
    const QString leftTitle = right ? QStringLiteral("Left column") : QStringLiteral("Display");
    auto* leftPicker = new SpreadPicker(leftTitle, geminiModeOptions(), block);
    leftPicker->setObjectName(leftTitle);
    leftPicker->setSelection(left);
    leftPicker->onChoose = [this](const QString& raw) {
        readouts(m_gemini, m_view).setMenuBarLeftColumn(raw);
    };
    column->addWidget(leftPicker);
    if (right) {
        auto* rightPicker =
            new SpreadPicker(QStringLiteral("Right column"), geminiModeOptions(), block);
        rightPicker->setObjectName(QStringLiteral("Right column"));
        rightPicker->setSelection(*right);
        rightPicker->onChoose = [this](const QString& raw) {
            readouts(m_gemini, m_view).setMenuBarRightColumn(raw);
        };
        column->addWidget(rightPicker);
    }
    return block;
}

} // namespace quillmere::ui::settings
