/*
 * Builds the OpenCode settings pane from the usage view model: plan, tray readouts, switches, Go
 * credentials and the data folder. The constructor makes the two credential blocks once and
 * follows the model and its column state; fill() creates the other rows anew and adds those same
 * blocks again. Choices travel as raw texts from the pickers and are parsed back before they reach
 * the model. Callbacks handed to the credential fields, and the detached refresh, hold the model
 * through a QPointer and do nothing once it is gone.
 */
#include "ui/settings/providers/OpenCodeSection.h"

#include "base/Detached.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "model/AppViewModel.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/opencode/OpenCodeHosts.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/providers/OpenCodeGoWebField.h"
#include "ui/settings/providers/ProviderKeyAccountsField.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

namespace opencode = providers::opencode;
using opencode::OpenCodeDisplayMode;
using opencode::OpenCodePlan;
using opencode::OpenCodeUsageViewModel;

// Read in both shape() and fill(), where a missing value means on; the two defaults must stay the
// same.
const QString kOpenCodeNotificationsKey = QStringLiteral("opencode.notificationsEnabled");

// Messages leaves the switch for the final return, so every path gives a title.
QString openCodeModeTitle(OpenCodeDisplayMode mode)
{
    switch (mode) {
    case OpenCodeDisplayMode::Auto:
        return QStringLiteral("Automatic");
    case OpenCodeDisplayMode::Percent:
        return QStringLiteral("Go limit %");
    case OpenCodeDisplayMode::Cost:
        return QStringLiteral("Cost today");
    case OpenCodeDisplayMode::Tokens:
        return QStringLiteral("Tokens today");
    case OpenCodeDisplayMode::Messages:
        break;
    }
    return QStringLiteral("Messages today");
}

// The raw text is the option's value, the form in which a choice comes back to the onChoose
// callbacks.
QList<SpreadPicker::Option> openCodeModeOptions(const QList<OpenCodeDisplayMode>& modes)
{
    QList<SpreadPicker::Option> options;
    for (const OpenCodeDisplayMode mode : modes) {
        options.append({opencode::toRaw(mode), openCodeModeTitle(mode)});
    }
    return options;
}

const QList<OpenCodeDisplayMode> kAllOpenCodeModes{
    OpenCodeDisplayMode::Auto, OpenCodeDisplayMode::Percent, OpenCodeDisplayMode::Cost,
    OpenCodeDisplayMode::Tokens, OpenCodeDisplayMode::Messages};
// Used for the right column. Auto is left out, so only the left column can be set to Automatic.
const QList<OpenCodeDisplayMode> kGoColumnModes{
    OpenCodeDisplayMode::Percent, OpenCodeDisplayMode::Cost, OpenCodeDisplayMode::Tokens,
    OpenCodeDisplayMode::Messages};

} // namespace

OpenCodeSection::OpenCodeSection(SettingsView& view, OpenCodeUsageViewModel& openCode,
                                 QWidget* parent)
    : ProviderSection(view, parent)
    , m_openCode(openCode)
{
    setObjectName(QStringLiteral("openCodeSection"));
    // The callback below is kept by the field, so it holds a guarded pointer instead of the
    // reference.
    QPointer<OpenCodeUsageViewModel> model(&openCode);
    m_webField = new OpenCodeGoWebField(
        view.preferences(),
        [model] {
            if (model) {
                refreshOpenCode(*model);
            }
        },
        this);
    keep(m_webField);
    // Must run before the connect below, because it is what sets m_extraAccounts.
    m_extraBlock = extraGoAccounts();
    m_extraBlock->setParent(this);
    keep(m_extraBlock);
    connect(&openCode, &OpenCodeUsageViewModel::extraGoAccountsChanged, m_extraAccounts,
            &ProviderKeyAccountsField::refreshStatuses);
    follow(&openCode);
    follow(&openCode.columnState());
    refresh();
}

// Gives null when the app has no OpenCode view model, so callers must check. The section is made
// without a parent, and the caller has to place it.
QWidget* OpenCodeSection::make(SettingsView& view)
{
    auto* openCode = view.appViewModel().openCodeVM();
    return openCode ? new OpenCodeSection(view, *openCode) : nullptr;
}

// Binds the shared tray column logic to this model. The result holds a plain pointer and a
// reference, so it must not outlive either argument; the pickers make a fresh one for each choice.
MenuBarReadouts OpenCodeSection::readouts(OpenCodeUsageViewModel& openCode,
                                          base::Preferences& preferences)
{
    OpenCodeUsageViewModel* model = &openCode;
    return MenuBarReadouts(
        openCode, preferences,
        [model](const QString& raw) {
            // A raw text that names no known mode is ignored and the current mode stays.
            if (const std::optional<OpenCodeDisplayMode> mode =
                    opencode::openCodeDisplayModeFromRaw(raw)) {
                model->setDisplayMode(*mode);
            }
        },
        [](const QString& left) -> std::optional<QString> {
            // Gives a mode that differs from the left one: Percent yields Cost, while Cost,
            // Tokens, Messages and Auto all yield Percent.
            return opencode::toRaw(left == opencode::toRaw(OpenCodeDisplayMode::Percent)
                                       ? OpenCodeDisplayMode::Cost
                                       : OpenCodeDisplayMode::Percent);
        },
        true);
}

// Finds the account by id in the model's current list and turns its state into a label. The flag
// is true only for a rejected key; an id the list does not hold gives none, not an error.
std::optional<KeyAccountStatus> OpenCodeSection::goAccountStatus(const OpenCodeUsageViewModel& vm,
                                                                 const QString& id)
{
    for (const opencode::OpenCodeGoAccountUsage& account : vm.extraGoAccounts()) {
        if (account.id != id) {
            continue;
        }
        switch (account.state) {
        case opencode::OpenCodeGoAccountUsage::State::Ok:
            return KeyAccountStatus{QStringLiteral("Connected"), false};
        case opencode::OpenCodeGoAccountUsage::State::Rejected:
            return KeyAccountStatus{QStringLiteral("Key not accepted"), true};
        case opencode::OpenCodeGoAccountUsage::State::Unavailable:
            return KeyAccountStatus{QStringLiteral("Waiting for usage"), false};
        }
    }
    return std::nullopt;
}

// Starts the refresh without making the caller wait. The model is checked when the task runs, and
// nothing touches it after the wait, so one check is enough.
void OpenCodeSection::refreshOpenCode(OpenCodeUsageViewModel& openCode)
{
    QPointer<OpenCodeUsageViewModel> model(&openCode);
    base::startDetached([model]() -> QCoro::Task<> {
        if (model) {
            co_await model->refreshWithLoading();
        }
    });
}

// Condenses the state behind the rows into one text, with flags as 0 or 1 and an absent right
// column as an empty part. A row that comes to depend on another value needs that value added
// here, or a change to it leaves the text the same.
QString OpenCodeSection::shape() const
{
    const bool notifications =
        m_view.preferences().boolValue(kOpenCodeNotificationsKey).value_or(true);
    return QStringList{opencode::toRaw(m_openCode.plan()),
                       QString::number(opencode::isGo(m_openCode.effectivePlan())),
                       m_openCode.availableColumns().join(u','),
                       m_openCode.effectiveRightColumn().value_or(QString()),
                       opencode::toRaw(m_openCode.displayMode()),
                       QString::number(m_openCode.showModelDetails()),
                       QString::number(notifications),
                       QString::number(m_openCode.hasUsableReading())}
        .join(u'|');
}

// Builds one picker when fewer than two columns are available, otherwise the columns block with a
// picker for the left column and, if one is in force, the right.
QWidget* OpenCodeSection::displayPickers()
{
    base::Preferences& preferences = m_view.preferences();
    // `preferences` is itself a reference, so the capture refers to the view's object and stays
    // valid after this method returns.
    const auto chooseLeft = [this, &preferences](const QString& raw) {
        readouts(m_openCode, preferences).setMenuBarLeftColumn(raw);
    };
    if (m_openCode.availableColumns().size() < 2) {
        auto* single =
            new SpreadPicker(QStringLiteral("Tray shows"), openCodeModeOptions(kAllOpenCodeModes));
        single->setSelection(opencode::toRaw(m_openCode.displayMode()));
        single->onChoose = chooseLeft;
        return single;
    }
    auto* block = new QWidget;
    QVBoxLayout* column = ProviderPaneParts::column(*block, 8);
    auto* columns = new MenuBarColumnsBlock(core::ToolID::OpenCode, m_openCode,
                                            readouts(m_openCode, preferences), preferences, block);
    columns->followMenuBar(m_view.appViewModel());
    column->addWidget(columns);
    // Without a right column the left picker is the only one, so it is titled "Tray shows" and no
    // second picker is added.
    const std::optional<QString> right = m_openCode.effectiveRightColumn();
    auto* left =
        new SpreadPicker(right ? QStringLiteral("Left column") : QStringLiteral("Tray shows"),
                         openCodeModeOptions(kAllOpenCodeModes), block);
    left->setSelection(opencode::toRaw(m_openCode.displayMode()));
    left->onChoose = chooseLeft;
    column->addWidget(left);
    if (right) {
        auto* rightPicker = new SpreadPicker(QStringLiteral("Right column"),
                                             openCodeModeOptions(kGoColumnModes), block);
        rightPicker->setSelection(*right);
        rightPicker->onChoose = [this, &preferences](const QString& raw) {
            readouts(m_openCode, preferences).setMenuBarRightColumn(raw);
        };
        column->addWidget(rightPicker);
    }
    return block;
}

// Besides returning the block, this sets m_extraAccounts for the constructor's connect. The block
// has no parent yet; the constructor gives it one.
QWidget* OpenCodeSection::extraGoAccounts()
{
    auto* block = new QWidget;
    QVBoxLayout* column = ProviderPaneParts::column(*block, 6);
    column->addWidget(
        new SettingsLabel(QStringLiteral("Other Go accounts"), 11, QFont::DemiBold, 1.0, block));
    column->addWidget(ProviderPaneParts::caption(
        QStringLiteral("Track more OpenCode Go subscriptions next to the one OpenCode is signed "
                       "in to here. Paste an API key from each extra workspace (") +
            QUrl(opencode::OpenCodeHosts::configured().webSite).host() +
            QStringLiteral(", your workspace, API Keys) and give it a name. The tray keeps "
                           "following the signed-in account; each added account gets its own "
                           "card section and limit alerts."),
        true, block));
    QPointer<OpenCodeUsageViewModel> model(&m_openCode);
    ProviderKeyAccountsField::Config config;
    config.config = providers::keys::ProviderKeyAccounts::openCodeGoExtra();
    config.keyPlaceholder = QStringLiteral("Paste an OpenCode API key");
    config.firstAccountName = QStringLiteral("Personal");
    config.secondAccountName = QStringLiteral("Work");
    config.addAnotherTitle = QStringLiteral("Add another Go account");
    config.connectionState = core::ProviderConnectionState::transient(QString());
    config.alwaysLabelled = true;
    // Looks the account up on each call instead of keeping a status, so the answer follows the
    // model's latest list. Once the model is gone there is no status.
    config.accountStatus =
        [model](
            const ProviderKeyAccountsField::Account& account) -> std::optional<KeyAccountStatus> {
        return model ? goAccountStatus(*model, account.id) : std::nullopt;
    };
    config.onChange = [model] {
        if (model) {
            refreshOpenCode(*model);
        }
    };
    // The config is moved from and must not be read after this. The block is the field's parent
    // and deletes it.
    m_extraAccounts = new ProviderKeyAccountsField(std::move(config), block);
    column->addWidget(m_extraAccounts);
    markSettingsAnchor(*block, QStringLiteral("Other Go accounts"), 4);
    return block;
}

// Adds the rows from top to bottom as they appear. The pickers and switches take their starting
// values from the model and Preferences at this moment.
void OpenCodeSection::fill(DividedRows& rows)
{
    auto* plan = new SpreadPicker(
        QStringLiteral("Plan"),
        {{opencode::toRaw(OpenCodePlan::Auto), QStringLiteral("Detect automatically")},
         {opencode::toRaw(OpenCodePlan::PayAsYouGo),
          QStringLiteral("Pay-as-you-go (API key / Zen)")},
         {opencode::toRaw(OpenCodePlan::Go), QStringLiteral("OpenCode Go")},
         {opencode::toRaw(OpenCodePlan::GoPlus), QStringLiteral("OpenCode Go Plus")}});
    plan->setSelection(opencode::toRaw(m_openCode.plan()));
    plan->onChoose = [this](const QString& raw) {
        // Only a raw text that parses to a plan reaches the model; anything else leaves the plan
        // as it is.
        if (const std::optional<OpenCodePlan> chosen = opencode::openCodePlanFromRaw(raw)) {
            m_openCode.setPlan(*chosen);
        }
    };
    rows.addRow(plan);
    rows.addRow(displayPickers());
    rows.addRow(SectionRows::switchRow(QStringLiteral("Show model breakdown"),
                                       m_openCode.showModelDetails(),
                                       [this](bool on) { m_openCode.setShowModelDetails(on); }));
    base::Preferences& preferences = m_view.preferences();
    // This switch writes straight to Preferences, unlike the model breakdown switch above, which
    // goes through the view model.
    rows.addRow(SectionRows::switchRow(
        QStringLiteral("Go limit notifications"),
        preferences.boolValue(kOpenCodeNotificationsKey).value_or(true),
        [&preferences](bool on) { preferences.setBool(kOpenCodeNotificationsKey, on); }));
    // Asks for the effective plan, not the chosen one, since "Detect automatically" does not
    // itself say whether Go applies. The extra accounts below do not depend on the plan.
    if (opencode::isGo(m_openCode.effectivePlan()) && m_webField) {
        rows.addRow(m_webField);
    }
    if (m_extraBlock) {
        rows.addRow(m_extraBlock);
    }
    QPushButton* folder = ProviderPaneParts::button(QStringLiteral("Open data folder"));
    folder->setFlat(true);
    folder->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; "
                                         "text-align: right; }"));
    // The button may still be clicked after the model is gone; the guarded pointer makes that
    // click do nothing.
    QPointer<OpenCodeUsageViewModel> model(&m_openCode);
    connect(folder, &QPushButton::clicked, this, [model] {
        if (model) {
            model->openDataFolder();
        }
    });
    rows.addRow(SectionRows::labelledRow(QStringLiteral("Data"), folder));
    // The hint is shown only until there is a usable reading. shape() includes the same flag, so
    // its text changes when the first reading arrives.
    if (!m_openCode.hasUsableReading()) {
        rows.addRow(SectionRows::labelledRow(QStringLiteral("Setup"),
                                             SectionRows::trailingHint(kSetupHint)));
    }
}

} // namespace quillmere::ui::settings
