/*
 * Builds the settings pane that chooses how requests are routed, edits the manual proxy and tests
 * the connection. Routing, proxy type, host, port and username travel both ways through
 * preferences: an edit writes the key, and a watcher on that key refreshes the widget. The
 * password takes another path, read from and written to the manager in detached coroutines. One
 * ProxyTestState, owned by the settings view, ties the cards together: an edit in the first two
 * puts it back to idle, the button in the third runs it, and its changed signal redraws the
 * result. The pane's widgets can be destroyed while a coroutine is waiting, so whatever is touched
 * after a wait is held by QPointer.
 */
#include "ui/settings/NetworkPane.h"

#include "base/Detached.h"
#include "base/Preferences.h"
#include "model/SettingsKeys.h"
#include "system/NetworkProxyManager.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

namespace Keys = SettingsKeys;

constexpr double kProxyTestTimeout = 8.0;
constexpr int kTestSpinnerSide = 12;
constexpr int kTestSpinnerGap = 6; // between the spinner and the button's text

// The modes a stored value is checked against. The same strings are the ids of the Routing tiles
// and the values modeDescription compares, so a new mode has to be added in all three places.
const QStringList kModes{QStringLiteral("system"), QStringLiteral("manual"),
                         QStringLiteral("direct")};

// Both picker and below may come without a parent: the column is already installed on block, so
// adding them to it makes block their parent and they are deleted with it.
QWidget* pickerBlock(const QString& title, QWidget* picker, QWidget* below = nullptr)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(9);
    column->addWidget(new SettingsLabel(title, 13, QFont::Normal, 1.0, block));
    column->addWidget(picker);
    if (below) {
        column->addWidget(below);
    }
    markSettingsAnchor(*block, title, 4);
    return block;
}

// The field is returned without a parent, so the caller has to put it into a widget that will own
// it.
QLineEdit* proxyField(const QString& placeholder, int width)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(width);
    field->setFont(settingsFont(12));
    return field;
}

// A text field showing `setting` and storing each change as typed.
QLineEdit* textField(SettingsBinder& binder, ProxyTestState& test, const TextSetting& setting,
                     const QString& placeholder)
{
    QLineEdit* field = proxyField(placeholder, 160);
    base::Preferences& preferences = binder.preferences();
    // The lambda outlives this call, so it takes its own copy of setting; preferences is held by
    // reference and has to outlive the field.
    binder.watch(setting.name(), [field, &preferences, setting] {
        const QString stored = setting.read(preferences);
        // setText moves the cursor to the end. Skipping it when the texts agree lets someone type
        // in the middle of the host name without the cursor jumping after each stored character.
        if (field->text() != stored) {
            const QSignalBlocker quiet(field);
            field->setText(stored);
        }
    });
    // textEdited is emitted for the user's edits and not for setText, so a value loaded by the
    // watcher is neither written back nor taken as an edit that clears the test result.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&preferences, &test, setting](const QString& text) {
                         setting.write(preferences, text);
                         // A result describes the settings it was measured with, so it is dropped
                         // as soon as one of them changes. The message goes too, since set
                         // defaults it to empty.
                         test.set(ProxyTestState::Kind::idle);
                     });
    return field;
}

// Works on the raw integer under the port's key, showing 0 when nothing is stored. Typed text is
// normalised on the way back: "0080" is stored as 80, and because "0080" differs from "80" the
// watcher then rewrites the field.
QLineEdit* portField(SettingsBinder& binder, ProxyTestState& test)
{
    QLineEdit* field = proxyField(QStringLiteral("7890"), 80);
    base::Preferences& preferences = binder.preferences();
    const QString key = Keys::proxyPort.name();
    binder.watch(key, [field, &preferences, key] {
        // The number as stored, out of range or not: the proxy treats those as unset.
        const QString stored = QString::number(preferences.integer(key).value_or(0));
        if (field->text() != stored) {
            const QSignalBlocker quiet(field);
            field->setText(stored);
        }
    });
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&preferences, &test, key](const QString& text) {
                         bool isNumber = false;
                         const qint64 port = text.trimmed().toLongLong(&isNumber);
                         // Text that is not a whole number, an empty field included, leaves the
                         // stored port as it was. The range is not checked here: 70000 is stored
                         // as typed.
                         if (isNumber) {
                             preferences.setInteger(key, port);
                         }
                         test.set(ProxyTestState::Kind::idle);
                     });
    return field;
}

// Has no watcher: the stored password is fetched once, when the field is built, and after that the
// field only sends changes out.
QLineEdit* passwordField(system::NetworkProxyManager& manager, ProxyTestState& test)
{
    QLineEdit* field = proxyField(QString(), 160);
    field->setEchoMode(QLineEdit::Password);
    // The pane may be closed before the password arrives. QPointer turns null when the field is
    // destroyed, which the check after the wait relies on.
    const QPointer<QLineEdit> shown(field);
    // A coroutine lambda reads its captures from the closure object, not from the coroutine frame.
    // As shown is used after the co_await, the closure has to stay alive until the coroutine ends,
    // and manager has to outlive it as well.
    base::startDetached([shown, &manager]() -> QCoro::Task<> {
        const QString password = co_await manager.proxyPassword();
        // Typing that began meanwhile wins.
        if (shown && shown->text().isEmpty()) {
            // Filling the field this way does not emit textEdited, so the loaded password is not
            // saved again and the test state is left alone.
            shown->setText(password);
        }
    });
    QObject::connect(field, &QLineEdit::textEdited, field, [&manager, &test](const QString& text) {
        // Each edit starts its own save. The text is captured by value because the signal's
        // argument is a reference that need not last beyond this handler.
        base::startDetached(
            [&manager, text]() -> QCoro::Task<> { co_await manager.setProxyPassword(text); });
        test.set(ProxyTestState::Kind::idle);
    });
    return field;
}

QWidget* routingCard(SettingsBinder& binder, ProxyTestState& test)
{
    auto* picker = new TileSegmentedPicker(
        {{QStringLiteral("system"), QStringLiteral("System"), QStringLiteral("gearshape")},
         {QStringLiteral("manual"), QStringLiteral("Manual"),
          QStringLiteral("arrow.triangle.branch")},
         {QStringLiteral("direct"), QStringLiteral("Direct"), QStringLiteral("arrow.up.right")}});
    auto* description = new SettingsLabel(QString(), 11, QFont::Normal, 0.6);
    base::Preferences& preferences = binder.preferences();
    // One watcher sets both the tile and the sentence from the same checked mode, so the two
    // cannot disagree.
    binder.watch(Keys::proxyMode.name(), [&preferences, picker, description] {
        const QString mode = Keys::proxyMode.readOneOf(preferences, kModes);
        picker->setSelection(mode);
        description->setText(NetworkPane::modeDescription(mode));
    });
    // Only stores the choice. The sentence below the tiles follows when the watcher on proxyMode
    // runs.
    picker->onChoose = [&preferences, &test](const QString& value) {
        Keys::proxyMode.write(preferences, value);
        test.set(ProxyTestState::Kind::idle);
    };
    auto* card = new SettingsCard(QStringLiteral("Routing"));
    card->body()->addWidget(pickerBlock(QStringLiteral("Connection"), picker, description));
    return card;
}

// The card and the note under it share one section widget, so hiding the section outside manual
// mode takes both away. The note has a visibility of its own within it.
QWidget* proxyCard(SettingsBinder& binder, ProxyTestState& test,
                   system::NetworkProxyManager& manager)
{
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* card = new SettingsCard(QStringLiteral("Proxy server"), section);
    auto* type = new TileSegmentedPicker(
        {{QStringLiteral("http"), QStringLiteral("HTTP"), QStringLiteral("globe")},
         {QStringLiteral("socks"), QStringLiteral("SOCKS5"),
          QStringLiteral("network.badge.shield.half.filled")}});
    base::Preferences& preferences = binder.preferences();
    binder.watch(Keys::proxyType.name(), [&preferences, type] {
        // Any stored value other than "socks" selects HTTP, so one of the two tiles is chosen even
        // for a type this picker does not know.
        type->setSelection(Keys::proxyType.read(preferences) == QLatin1String("socks")
                               ? QStringLiteral("socks")
                               : QStringLiteral("http"));
    });
    type->onChoose = [&preferences, &test](const QString& value) {
        Keys::proxyType.write(preferences, value);
        test.set(ProxyTestState::Kind::idle);
    };
    card->body()->addWidget(pickerBlock(QStringLiteral("Type"), type));
    card->body()->addWidget(new SettingsDivider);
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Host"), false,
                        textField(binder, test, Keys::proxyHost, QStringLiteral("127.0.0.1"))));
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Port"), false, portField(binder, test)));
    card->body()->addWidget(new SettingsRow(QStringLiteral("Username (optional)"), false,
                                            textField(binder, test, Keys::proxyUsername, {})));
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Password"), true, passwordField(manager, test)));
    column->addWidget(card);

    auto* incomplete = new SettingsLabel(
        QStringLiteral("Enter a host and port to enable the proxy. Until then, requests fall back "
                       "to your system proxy settings."),
        11, QFont::Normal, 1.0, section);
    incomplete->setColor(SettingsPalette::orange());
    incomplete->setContentsMargins(6, 0, 0, 0);
    column->addWidget(incomplete);
    // The same refresh hangs on three keys: the mode decides whether the section shows at all, and
    // the host and port are what the note asks for. With one key left out, the note could stay on
    // screen after its gap had been filled.
    for (const QString& key :
         {Keys::proxyMode.name(), Keys::proxyHost.name(), Keys::proxyPort.name()}) {
        binder.watch(key, [&preferences, section, incomplete] {
            section->setVisible(Keys::proxyMode.read(preferences) == QLatin1String("manual"));
            incomplete->setVisible(system::NetworkProxyManager::manualProxyIncomplete(preferences));
        });
    }
    return section;
}

// Draws purely from the ProxyTestState: the button only starts a run, and each visible change,
// from the spinner to the result line, comes through the show lambda when the state reports a
// change.
QWidget* diagnosticsCard(ProxyTestState& test, system::NetworkProxyManager& manager)
{
    auto* card = new SettingsCard(QStringLiteral("Diagnostics"));
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    auto* buttonRow = new QHBoxLayout;
    auto* button = new QPushButton(QStringLiteral("Test connection"), block);
    button->setObjectName(QStringLiteral("proxyTestButton"));
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);

    auto* result = new QWidget(block);
    auto* resultRow = new QHBoxLayout(result);
    resultRow->setContentsMargins(0, 0, 0, 0);
    resultRow->setSpacing(6);
    auto* resultText = new SettingsLabel(QString(), 12, QFont::Normal, 1.0, result);
    resultText->setObjectName(QStringLiteral("proxyTestResult"));
    resultRow->addWidget(resultText, 1);
    column->addWidget(result);

    auto* caption = new SettingsLabel(
        QStringLiteral("Sends a request to ") + manager.connectionTestUrl().host() +
            QStringLiteral(" through the current routing. Any HTTP reply confirms the "
                           "connection reached Anthropic. The test ignores authentication; it "
                           "only checks that traffic flows. (A bare 401 is expected: no "
                           "credentials are sent.)"),
        11, QFont::Normal, 0.6, block);
    column->addWidget(caption);
    card->body()->addWidget(block);

    // Used for the first drawing and for each later change, so it has to set every part from the
    // current kind and assume nothing about the previous one.
    const auto show = [&test, button, result, resultRow, resultText] {
        const ProxyTestState::Kind kind = test.kind();
        // Disabled while a test runs; run also ignores a call in that state, so the rule does not
        // depend on the button alone.
        button->setEnabled(kind != ProxyTestState::Kind::testing);
        // While the test runs a small spinner goes before the button's text.
        if (kind == ProxyTestState::Kind::testing) {
            kit::showSpinnerIcon(*button, kTestSpinnerSide, {}, false, kTestSpinnerGap);
        } else {
            kit::hideSpinnerIcon(*button);
        }
        const bool done =
            kind == ProxyTestState::Kind::success || kind == ProxyTestState::Kind::failure;
        result->setVisible(done);
        // Idle and testing have no result to show. The old icon and text stay in the hidden row
        // and are replaced when the next result comes.
        if (!done) {
            return;
        }
        const bool success = kind == ProxyTestState::Kind::success;
        // Success and failure use different symbols, so the icon is rebuilt for each result.
        // Deleting the former one takes it out of the row, which keeps a single icon there; on the
        // first result findChild returns null and delete does nothing.
        delete result->findChild<system::SymbolView*>();
        auto* resultIcon = new system::SymbolView(success ? QStringLiteral("checkmark.circle.fill")
                                                          : QStringLiteral("xmark.octagon.fill"),
                                                  12, system::SymbolTint::Primary, result);
        const QColor color = success ? SettingsPalette::green() : QColor(0xff, 0x3b, 0x30);
        resultIcon->setColor(color);
        // Index 0 puts the icon before the text, which has been in the row from the start. Top
        // alignment keeps it at the upper edge when the text is taller.
        resultRow->insertWidget(0, resultIcon, 0, Qt::AlignTop);
        resultText->setText(test.message());
        resultText->setColor(color);
    };
    // The state may already hold a result, or a running test, from an earlier visit to the pane,
    // and changed reports only what happens from now on.
    show();
    // With card as the context object, Qt drops both connections when the card is destroyed. The
    // state lives on with the view, and would otherwise call show with pointers to deleted
    // widgets.
    QObject::connect(&test, &ProxyTestState::changed, card, show);
    QObject::connect(button, &QPushButton::clicked, card, [&test, &manager] { test.run(manager); });
    return card;
}

// Fits make to the signature the registry calls and supplies the shared manager, while make itself
// works with whichever manager it is given.
QWidget* makeNetworkPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    return NetworkPane::make(view, system::NetworkProxyManager::shared());
}

} // namespace

ProxyTestState::ProxyTestState(QObject* parent)
    : QObject(parent)
{
}

ProxyTestState& ProxyTestState::of(SettingsView& view)
{
    // Only direct children are searched, by type, so the object created below, which has the view
    // as its parent, is the one the next call finds.
    if (auto* state = view.findChild<ProxyTestState*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *state;
    }
    return *new ProxyTestState(&view);
}

void ProxyTestState::set(Kind kind, const QString& message)
{
    // Repeated calls with the same values stay silent. Typing ten characters into a field after a
    // failed test sets idle ten times but emits changed once.
    if (kind == m_kind && message == m_message) {
        return;
    }
    // Both members are assigned before the signal, because the slots run during the emit and read
    // kind and message back.
    m_kind = kind;
    m_message = message;
    Q_EMIT changed();
}

void ProxyTestState::run(system::NetworkProxyManager& manager)
{
    if (m_kind == Kind::testing) {
        return;
    }
    set(Kind::testing);
    manager.reload();
    // The view, and this object with it, can be destroyed while the request is under way; the
    // outcome is then discarded.
    const QPointer<ProxyTestState> self(this);
    base::startDetached([self, &manager]() -> QCoro::Task<> {
        const system::NetworkProxyManager::ConnectionTest outcome =
            co_await manager.testConnection(kProxyTestTimeout);
        if (!self) {
            co_return;
        }
        // Any status code counts as success, since a reply of any kind proves the route works: 401
        // gives "Reachable (HTTP 401)", and 500 would be a success too. Only an outcome without a
        // code is a failure, and its reason goes into the message.
        if (outcome.statusCode) {
            self->set(Kind::success,
                      QStringLiteral("Reachable (HTTP %1)").arg(*outcome.statusCode));
        } else {
            self->set(Kind::failure, QStringLiteral("Could not connect: ") + outcome.failure);
        }
    });
}

namespace NetworkPane {

// Only "manual" and "direct" are compared; every other value gets the system sentence.
QString modeDescription(const QString& mode)
{
    if (mode == QLatin1String("manual")) {
        return QStringLiteral("Route all of Quillmere's requests through the proxy below, "
                              "regardless of system settings. Use this in regions where the "
                              "provider APIs are blocked.");
    }
    if (mode == QLatin1String("direct")) {
        return QStringLiteral("Connect directly, bypassing any system proxy. Use this only to "
                              "rule out a misconfigured system proxy.");
    }
    return QStringLiteral("Use the system proxy settings of your desktop. This is the default "
                          "and works for most setups.");
}

QWidget* make(SettingsView& view, system::NetworkProxyManager& manager)
{
    // Content is returned without a parent, so the caller takes it over. The binder and the cards
    // belong to this one build of the pane, whereas the test state comes from the view and is
    // found again by the next build.
    auto* content = new QWidget;
    auto* binder = new SettingsBinder(view.preferences(), content);
    ProxyTestState& test = ProxyTestState::of(view);
    QVBoxLayout* column = settingsPaneColumn(*content);
    column->addWidget(routingCard(*binder, test));
    column->addWidget(proxyCard(*binder, test, manager));
    column->addWidget(diagnosticsCard(test, manager));
    // The stretch takes up the spare height, so the cards keep to the top.
    column->addStretch(1);
    return content;
}

} // namespace NetworkPane

// The initialiser runs during static initialisation, so the pane registers itself with no call
// from elsewhere. The constant only gives that call a place, and if this code goes into a static
// library the linker must be told to keep the object file.
const bool kNetworkPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::Network, {&makeNetworkPane, true});

} // namespace quillmere::ui::settings
