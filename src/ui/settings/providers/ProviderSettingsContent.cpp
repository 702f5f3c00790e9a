/*
 * Builds the settings pane of one tool as a single column: description, display pickers,
 * credential fields, a conditional hint or button, and an error line. The constructor lays out the
 * fixed parts once, connects the view model's signals to the refresh methods, then calls those
 * itself for the first drawing. Parts that change later live in holders from addContentBox and are
 * swapped by replaceContentIn, so they keep their place in the column and take no room when empty.
 * Fields given a change callback end in startRefresh, whose new reading comes back through the
 * view model's signals.
 */
#include "ui/settings/providers/ProviderSettingsContent.h"

#include "base/Detached.h"
#include "base/Preferences.h"
#include "core/ProviderConnectionState.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolDescriptor.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/hyper/HyperService.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/keys/ProviderKeyAccounts.h"
#include "providers/musecode/MuseCodeService.h"
#include "providers/qwen/QwenConsole.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/providers/APIKeyField.h"
#include "ui/settings/providers/GrokBotConnectField.h"
#include "ui/settings/providers/KeyProviderFields.h"
#include "ui/settings/providers/ProviderDescriptions.h"
#include "ui/settings/providers/ProviderKeyAccountsField.h"
#include "ui/settings/providers/ProviderPane.h"
#include "ui/settings/providers/ProviderPaneParts.h"
#include "ui/settings/providers/SessionCredentialField.h"
#include "ui/settings/providers/SignInFields.h"
#include "ui/settings/providers/TypeSafeAccountsField.h"

#include <QFontDatabase>
#include <QPointer>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

using core::ToolID;
using providers::keys::APIKeyStore;
using StateKind = core::ProviderConnectionState::Kind;
namespace Parts = ProviderPaneParts;

// Puts `fresh` (may be null) where `slot` was in `box`; the old widget goes once the event that
// replaced it is handled.
void replaceContentIn(QVBoxLayout& box, QPointer<QWidget>& slot, QWidget* fresh)
{
    // The slot is a QPointer, so a widget already deleted elsewhere reads as null here and is
    // skipped.
    if (slot) {
        // Deletion waits for the event loop, so without hiding it the old widget would stay on
        // screen beside the new one until then.
        slot->hide();
        box.removeWidget(slot);
        slot->deleteLater();
    }
    slot = fresh;
    if (fresh) {
        box.addWidget(fresh);
    }
    // An empty holder would still take the column's spacing.
    box.parentWidget()->setVisible(fresh != nullptr);
}

// Reserves a place in the column for content that comes and goes. The returned layout's parent
// widget is the holder, which replaceContentIn relies on to show or hide the whole place; it
// starts hidden because it starts empty.
QVBoxLayout* addContentBox(QVBoxLayout& column, QWidget& owner)
{
    auto* holder = new QWidget(&owner);
    QVBoxLayout* box = Parts::column(*holder, 0);
    column.addWidget(holder);
    holder->hide();
    return box;
}

// The key store of a tool with one key; none for the others. Charm Hyper's key files are the
// service's own, read with the time of the reading.
std::optional<APIKeyStore> singleKeyStore(ToolID tool, core::ProviderUsageViewModel& viewModel)
{
    // This test also steers addCredentials: a tool with a store takes the single-key branch there,
    // and the rest go on to the branches after it.
    if (!core::toolDescriptor(tool).hasKeyField) {
        return std::nullopt;
    }
    if (tool == ToolID::Hyper) {
        return providers::hyper::HyperService::makeKeyStore(viewModel.clock());
    }
    return APIKeyStore::forTool(tool);
}

// Shortens the names of three known meters for the tray picker; a meter with another id keeps its
// own label.
QString typeSafeMeterLabel(const core::ProviderMeter& meter)
{
    if (meter.id == QLatin1String("spend.7d")) {
        return QStringLiteral("Spend");
    }
    if (meter.id == QLatin1String("tokens.7d")) {
        return QStringLiteral("Tokens");
    }
    if (meter.id == QLatin1String("requests.7d")) {
        return QStringLiteral("Requests");
    }
    return meter.label;
}

// Returned without a parent: the box it is put into adopts it through its layout.
QWidget* terminalHintView(const QString& command)
{
    auto* hint = new QWidget;
    hint->setObjectName(QStringLiteral("terminalHint"));
    QVBoxLayout* column = Parts::column(*hint, 4);
    auto* lead = new SettingsLabel(QStringLiteral("Not connected? Run in a terminal:"), 10,
                                   QFont::Normal, 0.4, hint);
    column->addWidget(lead);
    auto* code = new SettingsLabel(command, 10, QFont::Normal, 1.0, hint);
    QFont mono = code->font();
    mono.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    code->setFont(mono);
    // Makes the command selectable, so the user can copy it into a terminal.
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code->setContentsMargins(6, 6, 6, 6);
    code->setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,0.12); "
                                       "border-radius: 6px; }"));
    // Aligned left, the label keeps the width of its text, so the shaded background hugs the
    // command instead of spanning the pane.
    column->addWidget(code, 0, Qt::AlignLeft);
    return hint;
}

// Z.ai names a key's trouble in a meter "<key id>.status" of its reading.
std::function<std::optional<KeyAccountStatus>(const providers::keys::ProviderKeyAccount&)>
zaiAccountStatus(const core::ProviderUsageViewModel& viewModel)
{
    // The view model is captured by reference and its snapshot is read at each call, so one
    // function serves later readings too. The view model must outlive whoever holds the function.
    return
        [&viewModel](
            const providers::keys::ProviderKeyAccount& account) -> std::optional<KeyAccountStatus> {
            // An account with id "k1" matches the meter "k1.status". A meter of that id without
            // text is passed over, and with no match the account has no status.
            const QString id = account.id + QStringLiteral(".status");
            for (const core::ProviderMeter& meter : viewModel.snapshot().meters) {
                if (meter.id == id && meter.text) {
                    // The second value is true exactly when the meter carries a text colour.
                    return KeyAccountStatus{*meter.text, meter.textColorHex.has_value()};
                }
            }
            return std::nullopt;
        };
}

// The picker below writes "intl" or "cn" under this key.
const QString kQwenRegionKey = QStringLiteral("QM.qwen.region");

// The caller must still set onChange; it is left out here because it needs the pane.
SessionCredentialField::Config deepSeekPlatformConfig()
{
    SessionCredentialField::Config config;
    config.store = APIKeyStore::deepSeekPlatform();
    config.intro = QStringLiteral("Optional: show the prompt-cache hit and miss split, tokens and "
                                  "spend. DeepSeek only exposes those to a signed-in Platform "
                                  "session, so an API key cannot read them.");
    config.instructions =
        QStringLiteral("1. Sign in at platform.deepseek.com.\n2. Open your browser's developer "
                       "tools, Application, Local Storage.\n3. Copy the value of userToken and "
                       "paste it below.");
    config.openTitle = QStringLiteral("Open DeepSeek Platform");
    config.openUrl = QUrl(QStringLiteral("https://platform.deepseek.com/usage"));
    config.placeholder = QStringLiteral("Paste your userToken");
    // The status is ignored, so the label reads the same wherever the session came from.
    config.connectedLabel = [](APIKeyStore::Status) {
        return SessionCredentialField::Label{QStringLiteral("Platform session connected"), false};
    };
    return config;
}

QUrl qwenPage(providers::qwen::QwenConsole::Region region)
{
    return QUrl(
        providers::qwen::QwenConsole::codingPlanPageURL(region, providers::qwen::QwenHosts{}));
}

// The label reads the tool's state when drawn: a refusal may arrive while the pane is open.
SessionCredentialField::Config qwenConsoleConfig(providers::qwen::QwenConsole::Region region,
                                                 const core::ProviderUsageViewModel& viewModel)
{
    SessionCredentialField::Config config;
    config.store = APIKeyStore::forTool(core::ToolID::Qwen);
    config.instructions = QStringLiteral(
        "1. Open the Coding Plan page and sign in.\n2. Open your browser's developer tools, "
        "Network tab, and reload.\n3. Right-click any request to the console and choose Copy as "
        "cURL.\n4. Paste it below. Quillmere keeps only the Cookie header, in your keyring.");
    config.openTitle = QStringLiteral("Open Coding Plan page");
    config.openUrl = qwenPage(region);
    config.placeholder = QStringLiteral("Paste the Cookie header or a Copy-as-cURL command");
    // Captures the view model by reference, so it must outlive the field that holds this
    // configuration.
    config.connectedLabel =
        [&viewModel](APIKeyStore::Status status) -> SessionCredentialField::Label {
        const StateKind kind = viewModel.connectionState().kind();
        // Tested before the stored status, since a cookie can be present and still be refused: a
        // status of fromEnvironment with an InvalidKey state gives "Session not accepted", not the
        // environment label.
        if (kind == StateKind::NeedsSetup || kind == StateKind::InvalidKey) {
            return {QStringLiteral("Session not accepted"), true};
        }
        if (status == APIKeyStore::Status::overrideActive) {
            return {QStringLiteral("Console session connected (overrides environment)"), false};
        }
        if (status == APIKeyStore::Status::fromEnvironment) {
            return {QStringLiteral("Using the console session from the environment"), false};
        }
        return {QStringLiteral("Console session connected"), false};
    };
    config.normalize = [](const QString& pasted) {
        return providers::qwen::QwenConsole::normalizedCookie(pasted);
    };
    config.refusal = QStringLiteral("That doesn't look like a cookie header. Paste the Cookie "
                                    "header itself, or the whole Copy as cURL command.");
    // Receives a header and only comments on it: a missing sign-in cookie yields a notice, while a
    // recognised console cookie yields none.
    config.notice = [](const QString& header) -> std::optional<QString> {
        if (providers::qwen::QwenConsole::looksLikeConsoleCookie(header)) {
            return std::nullopt;
        }
        return QStringLiteral("Saved, but this paste has no login_aliyunid_ticket cookie, which a "
                              "signed-in console session normally sets. If Qwen reports a "
                              "signed-out session, re-copy from a tab where you are logged in.");
    };
    return config;
}

} // namespace

// The order of the statements sets the order on screen, and the boxes must exist before the
// refresh methods run, since those write into them. The view and the view model are kept by
// reference and must outlive the pane.
ProviderSettingsContent::ProviderSettingsContent(SettingsView& view,
                                                 core::ProviderUsageViewModel& viewModel,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_viewModel(viewModel)
    , m_tool(viewModel.toolID())
{
    setObjectName(QStringLiteral("providerSettingsContent"));
    QVBoxLayout* column = Parts::column(*this, 12);
    column->setContentsMargins(0, 4, 0, 4);
    SettingsLabel* description =
        Parts::caption(ProviderDescriptions::description(m_tool), false, this);
    description->setObjectName(QStringLiteral("providerDescription"));
    column->addWidget(description);

    // Made empty here to hold its place above the credentials; refreshDisplay fills it.
    m_displayBox = addContentBox(*column, *this);
    addCredentials(*column);
    m_conditionalBox = addContentBox(*column, *this);
    // Starts with no text; refreshError sets both its words and whether it shows.
    m_error = Parts::coloredCaption(QString(), Parts::orange(), this);
    m_error->setObjectName(QStringLiteral("providerErrorLine"));
    column->addWidget(m_error);

    connect(&viewModel, &core::ProviderUsageViewModel::snapshotChanged, this,
            &ProviderSettingsContent::refreshDisplay);
    connect(&viewModel, &core::ProviderUsageViewModel::preferredMenuBarMeterIDChanged, this,
            &ProviderSettingsContent::refreshDisplay);
    connect(&viewModel, &core::ProviderUsageViewModel::menuBarShowsDollarsLeftChanged, this,
            &ProviderSettingsContent::refreshDisplay);
    connect(&viewModel, &core::ProviderUsageViewModel::connectionStateChanged, this, [this] {
        // The key field is updated in place rather than rebuilt, so text being typed is not thrown
        // away by a change of state. For a tool without a key field the pointer is null, the cast
        // gives null and the step is skipped.
        if (auto* keyField = qobject_cast<APIKeyField*>(m_keyField.data())) {
            keyField->setConnectionState(m_viewModel.connectionState());
        }
        refreshConditional();
        refreshError();
    });
    connect(&viewModel, &core::ProviderUsageViewModel::errorMessageChanged, this,
            &ProviderSettingsContent::refreshError);
    // The signals report only later changes, so the present state has to be drawn once by hand.
    refreshDisplay();
    refreshConditional();
    refreshError();
}

// Starts a reading without waiting for it. The task holds a guarded pointer instead of this pane,
// so it does not depend on the pane staying open, and it does nothing if the view model is already
// gone when it starts.
void ProviderSettingsContent::startRefresh()
{
    QPointer<core::ProviderUsageViewModel> viewModel(&m_viewModel);
    base::startDetached([viewModel]() -> QCoro::Task<> {
        if (viewModel) {
            co_await viewModel->refresh();
        }
    });
}

void ProviderSettingsContent::refreshDisplay()
{
    // Decided on every reading: the meters that offer two columns may arrive while the pane is
    // open.
    if (m_tool != ToolID::TypeSafe && offersMeterColumns(m_view, m_viewModel)) {
        // Once the column section is up, later readings leave it alone; it is built again only
        // after a reading that did not offer columns has cleared the flag.
        if (!m_showsColumns) {
            m_showsColumns = true;
            replaceContentIn(*m_displayBox, m_display, genericProviderSection(m_view, m_viewModel));
        }
        return;
    }
    // From here the pickers are rebuilt on each call, as the choices and the current value may
    // both have changed.
    m_showsColumns = false;
    auto* display = new QWidget;
    QVBoxLayout* column = Parts::column(*display, 12);
    const QList<core::ProviderMeter> choices = m_viewModel.menuBarMeterChoices();
    // With no meter or a single one there is nothing to choose, so no picker is made.
    if (choices.size() >= 2) {
        QList<SpreadPicker::Option> options;
        for (const core::ProviderMeter& meter : choices) {
            options.append(
                {meter.id, m_tool == ToolID::TypeSafe ? typeSafeMeterLabel(meter) : meter.label});
        }
        auto* picker = new SpreadPicker(m_tool == ToolID::TypeSafe ? QStringLiteral("Tray shows")
                                                                   : QStringLiteral("Display"),
                                        options, display);
        const std::optional<core::ProviderMeter> current = m_viewModel.menuBarMeter();
        // When no meter is current, an empty id is passed as the selection.
        picker->setSelection(current ? current->id : QString());
        // If the choice makes the view model signal a change, refreshDisplay replaces this picker
        // while its own callback is still running. That works because replaceContentIn defers the
        // deletion.
        picker->onChoose = [this](const QString& id) { m_viewModel.selectMenuBarMeter(id); };
        column->addWidget(picker);
    }
    const bool spendTool = m_tool == ToolID::AnthropicAPI || m_tool == ToolID::OpenAIAPI;
    const QList<core::ProviderMeter>& meters = m_viewModel.snapshot().meters;
    const bool hasCredits = std::any_of(meters.cbegin(), meters.cend(), [](const auto& meter) {
        return meter.id == QLatin1String("credits");
    });
    // Both conditions are needed: the percent or dollars choice applies to these two tools, and
    // only once a reading contains a "credits" meter. It can therefore appear while the pane is
    // open.
    if (spendTool && hasCredits) {
        auto* credits =
            new SpreadPicker(QStringLiteral("Display"),
                             {{QStringLiteral("percent"), QStringLiteral("Percent")},
                              {QStringLiteral("dollarsLeft"), QStringLiteral("Dollars left")}},
                             display);
        credits->setObjectName(QStringLiteral("creditDisplayPicker"));
        credits->setSelection(m_viewModel.menuBarShowsDollarsLeft() ? QStringLiteral("dollarsLeft")
                                                                    : QStringLiteral("percent"));
        // "dollarsLeft" sets the flag to true and "percent" to false, mirroring the selection made
        // above.
        credits->onChoose = [this](const QString& value) {
            m_viewModel.setMenuBarShowsDollarsLeft(value == QLatin1String("dollarsLeft"));
        };
        column->addWidget(credits);
    }
    // Neither picker was added. The widget has not been handed to a box yet, so it can be deleted
    // at once; passing null on then removes the old content and hides the holder.
    if (column->isEmpty()) {
        delete display;
        display = nullptr;
    }
    replaceContentIn(*m_displayBox, m_display, display);
}

// Runs once, from the constructor, and takes the first branch that fits the tool, so the order of
// the tests matters. The single-key test comes before the tools named further down, and whatever
// is left reaches the switch for tools with several keys.
void ProviderSettingsContent::addCredentials(QVBoxLayout& column)
{
    base::Preferences& preferences = m_view.preferences();
    // Captures the pane, so the fields that receive it must not outlive it; they are made as its
    // children.
    const auto refreshAction = [this] { startRefresh(); };
    if (m_tool == ToolID::TypeSafe) {
        auto* toggle = new SettingsSwitch(this);
        toggle->setChecked(m_viewModel.typeSafeCompactMenuBarValue());
        toggle->setToolTip(QStringLiteral("Show $0.09 instead of $0.0891, or 2.4M instead of "
                                          "2,431,242. Full values remain in the popover."));
        // Connected after setChecked, so showing the stored value does not write it back.
        connect(toggle, &QAbstractButton::toggled, this,
                [this](bool on) { m_viewModel.setTypeSafeCompactMenuBarValue(on); });
        column.addWidget(spreadSwitchRow(QStringLiteral("Compact tray value"), toggle, this));
        column.addWidget(new TypeSafeAccountsField(m_viewModel, preferences, {}, {}, this));
        return;
    }
    if (singleKeyStore(m_tool, m_viewModel)) {
        if (m_tool == ToolID::CommandCode) {
            // A browser sign-in saves a key the field below must then show.
            column.addWidget(new CommandCodeSignInButton(
                m_viewModel, [this] { renewKeyField(); }, {}, {}, this));
        }
        // The key field gets its own box because renewKeyField replaces it later, and the
        // replacement must stay above the fields added after it.
        m_keyBox = addContentBox(column, *this);
        replaceContentIn(*m_keyBox, m_keyField, makeKeyField());
        if (m_tool == ToolID::DeepSeek) {
            SessionCredentialField::Config platform = deepSeekPlatformConfig();
            platform.onChange = refreshAction;
            column.addWidget(
                new SessionCredentialField(std::move(platform), m_view.desktop(), this));
        }
        if (m_tool == ToolID::Fireworks) {
            column.addWidget(new FireworksAccountField(preferences, refreshAction, this));
        }
        if (m_tool == ToolID::AnthropicAPI || m_tool == ToolID::OpenAIAPI) {
            column.addWidget(new APICreditsField(m_tool, preferences, refreshAction, this));
        }
        return;
    }
    if (m_tool == ToolID::Qwen) {
        addQwenConsole(column);
        return;
    }
    if (m_tool == ToolID::GrokBot) {
        // Left empty here and filled by refreshConditional when the state calls for it. The box is
        // made in this branch alone, so a null pointer tells that method to skip the sign-in step.
        m_signInBox = addContentBox(column, *this);
        column.addWidget(
            new GrokBotConnectField(m_viewModel, m_view.desktop(), refreshAction, {}, this));
        return;
    }
    if (m_tool == ToolID::Mistral) {
        column.addWidget(new MistralSessionField(m_viewModel, {}, this));
        return;
    }
    using providers::keys::ProviderKeyAccounts;
    // The values set before the switch are shared defaults. A case must supply the key
    // configuration, placeholder and button title, and may replace the account names, as
    // OpenRouter does.
    ProviderKeyAccountsField::Config config;
    config.connectionState = m_viewModel.connectionState();
    config.onChange = refreshAction;
    config.firstAccountName = QStringLiteral("Personal");
    config.secondAccountName = QStringLiteral("Work");
    switch (m_tool) {
    case ToolID::OpenRouter:
        config.config = ProviderKeyAccounts::openRouter();
        config.keyPlaceholder = QStringLiteral("Paste an OpenRouter API key");
        config.firstAccountName = QStringLiteral("Main");
        config.secondAccountName = QStringLiteral("Agent 2");
        config.addAnotherTitle = QStringLiteral("Add another key");
        break;
    case ToolID::Zai:
        config.config = ProviderKeyAccounts::zai();
        config.keyPlaceholder = QStringLiteral("Paste a Z.ai API key");
        config.addAnotherTitle = QStringLiteral("Add another Z.ai account");
        config.accountStatus = zaiAccountStatus(m_viewModel);
        break;
    case ToolID::Synthetic:
        config.config = ProviderKeyAccounts::synthetic();
        config.keyPlaceholder = QStringLiteral("Paste your ") +
                                ProviderDescriptions::kSyntheticSite + QStringLiteral(" API key");
        config.addAnotherTitle = QStringLiteral("Add another account");
        break;
    default:
        // A tool not named above gets no credential widget from here, and the unfinished
        // configuration is dropped.
        return;
    }
    column.addWidget(new ProviderKeyAccountsField(std::move(config), this));
}

// The region picker and the session field are built together because a choice in the first
// redirects the page the second opens.
void ProviderSettingsContent::addQwenConsole(QVBoxLayout& column)
{
    namespace QwenConsole = providers::qwen::QwenConsole;
    base::Preferences& preferences = m_view.preferences();
    auto* picker =
        new SpreadPicker(QStringLiteral("Console"),
                         {{QStringLiteral("intl"), QStringLiteral("International (Model Studio)")},
                          {QStringLiteral("cn"), QStringLiteral("China mainland (Bailian)")}},
                         this);
    picker->setObjectName(QStringLiteral("qwenRegionPicker"));
    // A stored text that is neither console selects neither; the service reads it as
    // international.
    picker->setSelection(preferences.string(kQwenRegionKey).value_or(QStringLiteral("intl")));
    column.addWidget(picker);
    // Anything but "cn" counts as international, so a stored "xx" opens the international page
    // although the picker marks neither entry.
    const QwenConsole::Region region = picker->selection() == QLatin1String("cn")
                                           ? QwenConsole::Region::chinaMainland
                                           : QwenConsole::Region::international;
    SessionCredentialField::Config config = qwenConsoleConfig(region, m_viewModel);
    config.onChange = [this] { startRefresh(); };
    auto* field = new SessionCredentialField(std::move(config), m_view.desktop(), this);
    column.addWidget(field);
    // The label is computed from the connection state when drawn, so the field must be redrawn
    // when that state changes. With the field as receiver, the connection ends with it.
    connect(&m_viewModel, &core::ProviderUsageViewModel::connectionStateChanged, field,
            &SessionCredentialField::refresh);
    picker->onChoose = [this, &preferences, picker, field](const QString& raw) {
        // Stored before startRefresh below, because the new reading has to find the new region;
        // the other way round it could still use the old console.
        preferences.setString(kQwenRegionKey, raw);
        picker->setSelection(raw);
        // The page to copy from follows the console; the session and its messages stay.
        field->setOpenUrl(qwenPage(raw == QLatin1String("cn")
                                       ? QwenConsole::Region::chinaMainland
                                       : QwenConsole::Region::international));
        startRefresh();
    };
}

// Returns null for a tool without a single-key store, which replaceContentIn treats as nothing to
// show. The field has no parent until the key box adopts it.
QWidget* ProviderSettingsContent::makeKeyField()
{
    std::optional<APIKeyStore> store = singleKeyStore(m_tool, m_viewModel);
    if (!store) {
        return nullptr;
    }
    // The state passed here is the one at creation; later ones arrive through the
    // connectionStateChanged handler in the constructor.
    auto* field = new APIKeyField(m_tool, std::move(*store), m_viewModel.connectionState(),
                                  detectedKeyLabel(), [this] { startRefresh(); });
    // Marks which build of the field this is, so a renewed one can be told from the one it
    // replaced.
    field->setProperty("generation", m_keyFieldGeneration);
    return field;
}

// Makes a new field so that a key saved outside it is read from the store again. The counter goes
// up first, since makeKeyField stamps its value on the new field; without a key box only the
// counter changes.
void ProviderSettingsContent::renewKeyField()
{
    ++m_keyFieldGeneration;
    if (m_keyBox) {
        replaceContentIn(*m_keyBox, m_keyField, makeKeyField());
    }
}

// Names where a key the user did not type here was found; most of the work is for Hyper, and
// Command Code has one fixed text. The result is worked out when the key field is made, so it
// changes only when the field is renewed.
std::optional<QString> ProviderSettingsContent::detectedKeyLabel() const
{
    if (m_tool == ToolID::CommandCode) {
        return QStringLiteral("Using your Command Code CLI login");
    }
    if (m_tool != ToolID::Hyper) {
        return std::nullopt;
    }
    using Source = providers::hyper::HyperService::KeySource;
    const std::optional<Source> source =
        providers::hyper::HyperService::detectedKeySource(m_viewModel.now());
    // With neither login file as the source, the label names the environment variable.
    if (!source) {
        return QStringLiteral("Using HYPER_API_KEY from your environment");
    }
    return *source == Source::crush ? QStringLiteral("Using your Hyper login from Crush")
                                    : QStringLiteral("Using your Hyper key from OpenCode");
}

QWidget* ProviderSettingsContent::makeCursorSignIn()
{
    // The sign-in can finish after the view model is gone, so the callbacks hold a guarded pointer
    // and skip the refresh when it has become null.
    const QPointer<core::ProviderUsageViewModel> model(&m_viewModel);
    providers::cursor::CursorSignInService& service =
        providers::cursor::CursorSignInService::shared();
    return new popover::CursorSignInButton(
        QString(popover::CursorSignInButton::kSignInTitle),
        QString(popover::CursorSignInButton::kEncryptedExplanation), false,
        [model, &service](bool) {
            // Named, not a temporary: the sign-in is a coroutine taking it by value.
            std::function<QCoro::Task<>()> then = [model]() -> QCoro::Task<> {
                if (model) {
                    co_await model->refresh();
                }
            };
            return popover::runOwnCursorSignIn(service, std::move(then));
        },
        service);
}

// Runs on every connection state change, often with nothing new to show. Both parts therefore
// compare what is wanted with what is there and replace a widget only on a difference, which keeps
// a sign-in or button press in progress from losing its widget.
void ProviderSettingsContent::refreshConditional()
{
    const core::ProviderConnectionState& state = m_viewModel.connectionState();
    if (m_signInBox) {
        // Cursor's own sign-in is encrypted: ours, once, lets Grok Bot read the meter.
        const bool offered =
            state == core::ProviderConnectionState::needsSetup(
                         QString(providers::cursor::CursorSessionSource::kEncryptedSentence));
        // Compares wanted with present: offered and absent builds the button, not offered and
        // present removes it, and the other two cases leave the box alone.
        if (offered != (m_signIn != nullptr)) {
            replaceContentIn(*m_signInBox, m_signIn, offered ? makeCursorSignIn() : nullptr);
        }
    }
    // Muse Code's keyring sentence asks for the access button in place of the hint.
    const bool museAccess = m_tool == ToolID::MuseCode &&
                            state == core::ProviderConnectionState::needsSetup(
                                         providers::musecode::MuseCodeService::kKeychainMessage);
    const std::optional<QString> command = ProviderDescriptions::signInCommand(m_tool);
    // The command depends on the tool and not on being connected, so the hint also stays while
    // readings succeed. The access button or a NoPlan state takes it away.
    const bool hinted = !museAccess && command && state.kind() != StateKind::NoPlan;
    // One text stands for what the box holds: the marker for the access button, the command itself
    // for the hint, or empty for nothing. Comparing it with the last one shows whether a rebuild
    // is needed.
    const QString shows = museAccess ? QStringLiteral("museAccess") : hinted ? *command : QString();
    // Set before the early return below, so terminalCommand() is current even when the widget is
    // kept.
    m_terminalCommand = hinted ? *command : QString();
    // The same text is not enough if its widget has been deleted meanwhile, so that case rebuilds.
    // An empty text needs no widget and returns at once, leaving the holder hidden.
    if (shows == m_conditionalShows && (m_conditional || shows.isEmpty())) {
        return; // a press under way keeps its button
    }
    m_conditionalShows = shows;
    QWidget* fresh = nullptr;
    if (museAccess) {
        fresh = new MuseCodeKeychainAccessButton(m_viewModel, {});
    } else if (hinted) {
        fresh = terminalHintView(*command);
    }
    replaceContentIn(*m_conditionalBox, m_conditional, fresh);
}

// The line shows only when there is a message and the state is neither Ok nor Transient, so a
// passing failure does not raise it. The text is set even when the line stays hidden.
void ProviderSettingsContent::refreshError()
{
    const core::ProviderConnectionState& state = m_viewModel.connectionState();
    const bool failing = state.kind() != StateKind::Transient && state.kind() != StateKind::Ok;
    const std::optional<QString>& message = m_viewModel.errorMessage();
    m_error->setText(onThisPane(message.value_or(QString()), m_tool));
    m_error->setVisible(failing && message.has_value());
}

QString ProviderSettingsContent::onThisPane(const QString& sentence, core::ToolID tool)
{
    // The sentence is written for the popover; on the pane it names, the pointer is dropped.
    QString shown = sentence;
    // With X as the tool's display name, "Add a key in Settings → Providers → X." becomes "Add a
    // key." The match includes the leading space, so no gap is left before the full stop, and a
    // sentence that points to a differently named pane is not changed.
    shown.remove(QStringLiteral(" in Settings \u2192 Providers \u2192 ") + core::displayName(tool));
    return shown;
}

QString ProviderSettingsContent::errorLine() const
{
    // Asks isHidden() rather than isVisible(), because the latter is also false while the pane
    // itself is not on screen. The message can thus be read before the window is shown, and text
    // left in a hidden line is not reported.
    return m_error->isHidden() ? QString() : m_error->text();
}

QString ProviderSettingsContent::terminalCommand() const
{
    // Empty when no hint is offered, including while the access button takes its place.
    return m_terminalCommand;
}

} // namespace quillmere::ui::settings
