/*
 * Builds the Antigravity settings rows from the usage view model and writes the user's choices
 * back to it. leftQuotaChoice() works out the left picker's title, options and selection, and both
 * quotaColumns() and shape() use it, so the drawn rows and their description agree. shape()
 * condenses the values behind the rows into one string, while fill() makes the rows themselves.
 * Quota choices go through readouts(); the display mode and the details switch are set on the view
 * model directly, and the notification switch writes to the preferences.
 */
#include "ui/settings/providers/AntigravitySection.h"

#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "model/AppViewModel.h"
#include "providers/antigravity/AntigravityQuotaColumn.h"
#include "providers/antigravity/AntigravityQuotaTypes.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "providers/common/GeminiModelQuota.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

using providers::GeminiDisplayMode;
using providers::antigravity::AntigravityQuotaColumn;
using providers::antigravity::AntigravityUsageViewModel;

// Read in both shape() and fill(), each time with true as the value when nothing is stored; the
// two defaults must stay the same.
const QString kAntigravityNotificationsKey = QStringLiteral("antigravity.notificationsEnabled");

// The display modes Antigravity offers, with their titles.
QList<SpreadPicker::Option> antigravityDisplayOptions()
{
    using Mode = GeminiDisplayMode;
    return {{providers::toRaw(Mode::percentage), QStringLiteral("Max Model %")},
            {providers::toRaw(Mode::percentageWithRate), QStringLiteral("Max % + Pace")},
            {providers::toRaw(Mode::percentageWithReset), QStringLiteral("Max % + Reset")}};
}

} // namespace

AntigravitySection::AntigravitySection(SettingsView& view, AntigravityUsageViewModel& antigravity,
                                       QWidget* parent)
    : ProviderSection(view, parent)
    , m_antigravity(antigravity)
{
    setObjectName(QStringLiteral("antigravitySection"));
    // Both sources are followed because the rows depend on the quota values and on the column
    // state, which is an object of its own.
    follow(&antigravity);
    follow(&antigravity.columnState());
    refresh();
}

QWidget* AntigravitySection::make(SettingsView& view)
{
    // Without a view model there is nothing to bind the rows to, so the result is null and the
    // caller must check it. The section is returned without a parent.
    auto* antigravity = view.appViewModel().antigravityVM();
    return antigravity ? new AntigravitySection(view, *antigravity) : nullptr;
}

MenuBarReadouts AntigravitySection::readouts(AntigravityUsageViewModel& antigravity,
                                             base::Preferences& preferences)
{
    // The lambdas copy this pointer, so they do not depend on the reference parameter once the
    // function has returned. The view model itself must outlive the readouts.
    AntigravityUsageViewModel* model = &antigravity;
    return MenuBarReadouts(
        antigravity, preferences,
        [model](const QString& id) { model->setMenuBarQuota(AntigravityQuotaColumn{id}); },
        [model](const QString& left) -> std::optional<QString> {
            return model->alternateColumn(AntigravityQuotaColumn{left}).rawValue;
        },
        true);
}

AntigravitySection::QuotaChoice
AntigravitySection::leftQuotaChoice(const AntigravityUsageViewModel& vm)
{
    const QStringList available = vm.availableColumns();
    const QString& stored = vm.menuBarQuota().rawValue;
    // With a right column shown, the left one must name a real group: "auto" is not offered, and
    // the stored value goes through resolvedColumn().
    if (vm.effectiveRightColumn()) {
        return {QStringLiteral("Left column"), available, vm.resolvedColumn(stored)};
    }
    // With a single column, "auto" comes first. For groups a and b the options are auto, a, b; a
    // stored c that is no longer reported shows as auto, and the stored value is not changed here.
    const QString automatic = AntigravityQuotaColumn::automatic().rawValue;
    return {QStringLiteral("Tray quota"), QStringList{automatic} + available,
            available.contains(stored) ? stored : automatic};
}

QString AntigravitySection::quotaLabel(const QString& id) const
{
    if (AntigravityQuotaColumn{id}.isAuto()) {
        return QStringLiteral("Most used");
    }
    // The groups are derived from the current quotas on each call, so a label follows the latest
    // reading. An id without a group there is shown as it is and not left blank.
    for (const auto& group : providers::antigravity::AntigravityQuotaTypes::groups(
             m_antigravity.quotaState().modelQuotas)) {
        if (group.id == id) {
            return group.name;
        }
    }
    return id;
}

QString AntigravitySection::shape() const
{
    const QuotaChoice left = leftQuotaChoice(m_antigravity);
    // Labels are included beside the ids because a group's name can change while its id stays, and
    // the pickers show the name.
    QStringList labels;
    for (const QString& id : left.options) {
        labels.append(quotaLabel(id));
    }
    const bool notifications =
        m_view.preferences().boolValue(kAntigravityNotificationsKey).value_or(true);
    // Whatever fill() draws from has to be in this list, or a change to it leaves the string the
    // same. Flags become 1 or 0, and a missing right column becomes an empty part.
    return QStringList{left.title,
                       left.options.join(u','),
                       labels.join(u','),
                       left.selection,
                       m_antigravity.effectiveRightColumn().value_or(QString()),
                       providers::toRaw(m_antigravity.displayMode()),
                       QString::number(m_antigravity.showModelDetails()),
                       QString::number(notifications),
                       QString::number(m_antigravity.hasUsableReading())}
        .join(u'|');
}

QWidget* AntigravitySection::quotaColumns()
{
    auto* block = new QWidget;
    QVBoxLayout* column = ProviderPaneParts::column(*block, 8);
    base::Preferences& preferences = m_view.preferences();
    auto* columns =
        new MenuBarColumnsBlock(core::ToolID::Antigravity, m_antigravity,
                                readouts(m_antigravity, preferences), preferences, block);
    columns->followMenuBar(m_view.appViewModel());
    column->addWidget(columns);
    const QuotaChoice left = leftQuotaChoice(m_antigravity);
    QList<SpreadPicker::Option> leftOptions;
    for (const QString& id : left.options) {
        leftOptions.append({id, quotaLabel(id)});
    }
    auto* leftPicker = new SpreadPicker(left.title, leftOptions, block);
    leftPicker->setSelection(left.selection);
    leftPicker->onChoose = [this, &preferences](const QString& id) {
        // The readouts are made for this one choice and dropped after it; the choice itself lands
        // in the view model or preferences.
        readouts(m_antigravity, preferences).setMenuBarLeftColumn(id);
    };
    column->addWidget(leftPicker);
    // The right picker exists only while a right column is in effect. Its options leave out
    // "auto", as the left picker's do in that case.
    if (const std::optional<QString> right = m_antigravity.effectiveRightColumn()) {
        QList<SpreadPicker::Option> rightOptions;
        for (const QString& id : m_antigravity.availableColumns()) {
            rightOptions.append({id, quotaLabel(id)});
        }
        auto* rightPicker = new SpreadPicker(QStringLiteral("Right column"), rightOptions, block);
        rightPicker->setSelection(*right);
        rightPicker->onChoose = [this, &preferences](const QString& id) {
            readouts(m_antigravity, preferences).setMenuBarRightColumn(id);
        };
        column->addWidget(rightPicker);
    }
    return block;
}

void AntigravitySection::fill(DividedRows& rows)
{
    // With fewer than two groups there is nothing to choose between, so the whole columns row is
    // left out, including the block that manages the columns.
    if (m_antigravity.availableColumns().size() >= 2) {
        rows.addRow(quotaColumns());
    }
    auto* display = new SpreadPicker(QStringLiteral("Display"), antigravityDisplayOptions());
    display->setSelection(providers::toRaw(m_antigravity.displayMode()));
    display->onChoose = [this](const QString& raw) {
        // A raw value that maps to no mode is ignored, and the current mode stays.
        if (const std::optional<GeminiDisplayMode> mode =
                providers::geminiDisplayModeFromRaw(raw)) {
            m_antigravity.setDisplayMode(*mode);
        }
    };
    rows.addRow(display);
    rows.addRow(SectionRows::switchRow(QStringLiteral("Show model details"),
                                       m_antigravity.showModelDetails(),
                                       [this](bool on) { m_antigravity.setShowModelDetails(on); }));
    base::Preferences& preferences = m_view.preferences();
    rows.addRow(SectionRows::switchRow(
        QStringLiteral("Usage notifications"),
        preferences.boolValue(kAntigravityNotificationsKey).value_or(true),
        [&preferences](bool on) { preferences.setBool(kAntigravityNotificationsKey, on); }));
    // The hint row goes once a usable reading exists; shape() carries the same flag.
    if (!m_antigravity.hasUsableReading()) {
        rows.addRow(SectionRows::labelledRow(QStringLiteral("Setup"),
                                             SectionRows::trailingHint(kQuotaHint)));
    }
}

} // namespace quillmere::ui::settings
