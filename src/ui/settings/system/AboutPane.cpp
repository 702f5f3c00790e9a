/*
 * Builds the About page as a column of cards for help, widget trouble, links, updates, crash
 * reports and trademarks. The state lives outside the page, in the updater, the widget publisher
 * and the preferences. Cards that follow the updater or publisher have an `update` lambda that is
 * connected to the change signals and also called once by hand to fill the card; the switches
 * follow their preference through the binder. Captions, mail texts and the rules for linked
 * settings are free functions that take their inputs as arguments. `make` puts the cards together,
 * then starts a fresh widget health check.
 */
#include "ui/settings/system/AboutPane.h"

#include "agents/AgentReportPrompt.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Preferences.h"
#include "model/SettingsKeys.h"
#include "platform/NetworkReachability.h"
#include "services/AppUpdater.h"
#include "services/AppVersion.h"
#include "services/CrashReportPolicy.h"
#include "system/DesktopServices.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/system/DiagnosticsReport.h"
#include "ui/settings/system/DiagnosticsSources.h"
#include "widgets/contract/WidgetHealth.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace quillmere::ui::settings::AboutPane {
namespace {

namespace Keys = SettingsKeys;
using widgets::publisher::WidgetSnapshotPublisher;

// The check-now button's spinner: a small one (16 points) at 0.55 of its size.
constexpr int kCheckSpinnerSide = 9;

// Leaves only the host name, without scheme or path. The link row and the crash report text both
// take it from `kWebSite`, so they cannot name different sites.
QString webSiteHost()
{
    return QUrl(QString::fromLatin1(kWebSite)).host();
}

// A full-width row button: icon, title, an optional trailing symbol. The whole padded row
// takes the click.
class AboutActionRow : public QAbstractButton {
public:
    // An invalid `tint` keeps the symbol's secondary colour, which is how the copy rows look.
    // `useAppIcon` is a preference only: if the application has no window icon, `symbol` is drawn
    // instead.
    AboutActionRow(const QString& symbol, const QColor& tint, const QString& title,
                   const QString& trailingSymbol, bool useAppIcon = false)
    {
        setCursor(Qt::PointingHandCursor);
        // The visible title is a child label and the button's own text stays empty, so assistive
        // tools need the name set here. `setTitle` changes the label only, and the accessible name
        // stays as it was.
        setAccessibleName(title);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(12);
        const QIcon appIcon = QApplication::windowIcon();
        if (useAppIcon && !appIcon.isNull()) {
            auto* icon = new QLabel(this);
            icon->setPixmap(appIcon.pixmap(16, 16));
            icon->setFixedWidth(20);
            icon->setAlignment(Qt::AlignCenter);
            layout->addWidget(icon);
        } else {
            auto* icon = new system::SymbolView(symbol, 13, system::SymbolTint::Secondary, this);
            if (tint.isValid()) {
                icon->setColor(tint);
            }
            auto* frame = new QWidget(this);
            // The same width as the application icon gets above, so titles line up whichever icon
            // a row has.
            frame->setFixedWidth(20);
            auto* frameLayout = new QHBoxLayout(frame);
            frameLayout->setContentsMargins(0, 0, 0, 0);
            frameLayout->addWidget(icon, 0, Qt::AlignCenter);
            layout->addWidget(frame);
        }
        m_title = new SettingsLabel(title, 13, QFont::Normal, 1.0, this);
        m_title->setWordWrap(false);
        layout->addWidget(m_title, 1);
        layout->addSpacing(8);
        if (!trailingSymbol.isEmpty()) {
            layout->addWidget(
                new system::SymbolView(trailingSymbol, 11, system::SymbolTint::Tertiary, this));
        }
        markSettingsAnchor(*this, title, 4);
    }

    void setTitle(const QString& title) { m_title->setText(title); }
    QString title() const { return m_title->text(); }

protected:
    // QAbstractButton leaves painting pure virtual, so an override is required. It is empty
    // because the child widgets draw the whole row.
    void paintEvent(QPaintEvent* /*event*/) override {}

private:
    SettingsLabel* m_title = nullptr;
};

// A copy row: shows `copied` in place of its title for a while after each copy; the first
// press's timer brings the title back.
AboutActionRow* copyRow(const QString& symbol, const QString& title, const QString& copied,
                        std::function<QCoro::Task<QString>()> text,
                        system::DesktopServices& desktop)
{
    auto* row = new AboutActionRow(symbol, QColor(), title, QString());
    // The original title is captured instead of being read from the row: on a second press the row
    // may still show `copied`, and that text would then be restored for good. `desktop` is held by
    // reference and must outlive the row.
    QObject::connect(row, &QAbstractButton::clicked, row, [row, title, copied, text, &desktop] {
        const QPointer<AboutActionRow> guard(row);
        base::startDetached([guard, title, copied, text, &desktop]() -> QCoro::Task<> {
            // The text is made anew for each press and may take a while. If the row is destroyed
            // meanwhile, the clipboard is left alone.
            const QString report = co_await text();
            if (guard.isNull()) {
                co_return;
            }
            desktop.copyText(report);
            guard->setTitle(copied);
            // The row is the timer's context object, so destroying the row also drops the pending
            // call.
            QTimer::singleShot(kCopiedMilliseconds, guard.data(), [guard, title] {
                if (!guard.isNull()) {
                    guard->setTitle(title);
                }
            });
        });
    });
    return row;
}

// `view` is a plain pointer, so callers check that it is alive just before the call. It is used
// only to build `sources`, before the wait; `sources` then stays in the coroutine until the report
// is done.
QCoro::Task<QString> programDiagnostics(SettingsView* view)
{
    const DiagnosticsSources sources = DiagnosticsSources::forProgram(view->appViewModel());
    co_return co_await Diagnostics::diagnosticsReport(sources);
}

// Puts a divider between neighbours but not after the last row: five rows get four dividers, a
// single row gets none, and an empty list adds nothing.
void addRows(SettingsCard& card, const QList<QWidget*>& rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        card.body()->addWidget(rows[i]);
        if (i + 1 < rows.size()) {
            card.body()->addWidget(new SettingsDivider);
        }
    }
}

QWidget* reviewRow(system::DesktopServices& desktop)
{
    auto* row =
        new AboutActionRow(QStringLiteral("star.fill"), SettingsPalette::orange(),
                           QStringLiteral("Leave a review"), QStringLiteral("chevron.right"));
    QObject::connect(row, &QAbstractButton::clicked, row,
                     [&desktop] { openLink(desktop, kReviewPage); });
    return row;
}

// The two mail rows and the two copy rows all start from `programDiagnostics`, run when clicked,
// so a report describes the program at that moment and not when the page was built.
QWidget* helpCard(SettingsView& view)
{
    auto* card = new SettingsCard(QStringLiteral("Help & Feedback"));
    system::DesktopServices& desktop = view.desktop();
    SettingsView* viewPointer = &view;
    // `bug` picks the subject and body together, so a bug subject cannot end up over the feature
    // text.
    const auto mailRow = [&desktop, viewPointer](const QString& symbol, const QColor& tint,
                                                 const QString& title, bool bug) {
        auto* row = new AboutActionRow(symbol, tint, title, QStringLiteral("chevron.right"));
        const QPointer<SettingsView> guardedView(viewPointer);
        QObject::connect(row, &QAbstractButton::clicked, row, [guardedView, &desktop, bug] {
            base::startDetached([guardedView, &desktop, bug]() -> QCoro::Task<> {
                if (guardedView.isNull()) {
                    co_return;
                }
                // The wait may outlast the settings view. Nothing after this line uses the view,
                // so it is not checked again.
                const QString diagnostics = co_await programDiagnostics(guardedView.data());
                const QUrl mail =
                    bug ? supportMailUrl(bugMailSubject(), bugMailBody(diagnostics))
                        : supportMailUrl(featureMailSubject(), featureMailBody(diagnostics));
                // An address that QUrl rejects opens nothing, and the row gives no message.
                if (mail.isValid()) {
                    static_cast<void>(desktop.openOwnLink(mail));
                }
            });
        });
        return row;
    };
    const QPointer<SettingsView> guardedView(viewPointer);
    // Serves both copy rows: directly for the plain report, and through `agentReport`, which wraps
    // the same report in a prompt. A view that is gone gives an empty report.
    const auto diagnostics = [guardedView]() -> QCoro::Task<QString> {
        if (guardedView.isNull()) {
            co_return QString();
        }
        co_return co_await programDiagnostics(guardedView.data());
    };
    const auto agentReport = [diagnostics]() -> QCoro::Task<QString> {
        const QString report = co_await diagnostics();
        co_return agents::agentReportPrompt(report);
    };
    addRows(*card,
            {mailRow(QStringLiteral("ladybug.fill"), QColor(0xff, 0x3b, 0x30),
                     QStringLiteral("Report a bug"), true),
             mailRow(QStringLiteral("lightbulb.fill"), QColor(0xff, 0xcc, 0x00),
                     QStringLiteral("Request a feature"), false),
             copyRow(QStringLiteral("doc.on.doc"), QStringLiteral("Copy diagnostics"),
                     QStringLiteral("Copied. Paste it into your message."), diagnostics, desktop),
             copyRow(QStringLiteral("terminal"), QStringLiteral("Copy a report for your agent"),
                     QStringLiteral("Copied. Paste it into Claude Code or Codex."), agentReport,
                     desktop),
             reviewRow(desktop)});
    return card;
}

// Shown while the widgets should show data and do not; follows the publisher.
QWidget* widgetIssueCard(WidgetSnapshotPublisher& publisher)
{
    auto* card = new SettingsCard(QStringLiteral("Widget Issue Detected"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);
    auto* title = new SettingsLabel(QString(), 11, QFont::Medium);
    auto* explanation = new SettingsLabel(QString(), 11, QFont::Normal, 0.6);
    auto* repair = new QPushButton(QStringLiteral("Try Recovery"));
    repair->setIcon(
        QIcon(system::symbolPixmap(QStringLiteral("arrow.clockwise"), 12, SettingsPalette::orange(),
                                   repair->devicePixelRatioF())));
    repair->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addWidget(repair);
    card->body()->addWidget(body);
    // The publisher is not owned by the card, so the click handler and `update` both test this
    // pointer before using it.
    QPointer<WidgetSnapshotPublisher> source(&publisher);
    QObject::connect(repair, &QPushButton::clicked, repair, [source] {
        if (!source.isNull()) {
            source->repairWidgets();
        }
    });
    const auto update = [card, title, explanation, source] {
        if (source.isNull()) {
            card->hide();
            return;
        }
        const widgets::WidgetHealth& health = source->health();
        // Visibility is decided by the health case and the permission flag together, so either
        // signal below can show or hide the card.
        card->setVisible(showsWidgetIssue(health, source->hasContainerPermissionIssue()));
        // The permission flag can show the card by itself, and the health state may have no text
        // to offer, so general wording stands in for both labels.
        const std::optional<widgets::WidgetHealth::UserText> text = health.userText();
        title->setText(text ? text->title
                            : QStringLiteral("Desktop widgets aren't receiving updates."));
        explanation->setText(text ? text->explanation
                                  : QStringLiteral("This can happen after desktop updates."));
    };
    // With the card as context, the connection ends when the card is destroyed, and `update`
    // cannot run on deleted labels. The same holds for the next connection.
    QObject::connect(&publisher, &WidgetSnapshotPublisher::healthChanged, card, update);
    QObject::connect(&publisher, &WidgetSnapshotPublisher::hasContainerPermissionIssueChanged, card,
                     update);
    // The labels start empty and the signals report only later changes, so the present state has
    // to be applied once by hand.
    update();
    return card;
}

QWidget* linksCard(system::DesktopServices& desktop)
{
    auto* card = new SettingsCard(QStringLiteral("Links"));
    // Title and target both come from `kWebSite`. The globe is seen only when the application has
    // no window icon.
    auto* site = new AboutActionRow(QStringLiteral("globe"), SettingsPalette::blue(), webSiteHost(),
                                    QStringLiteral("arrow.up.right"), true);
    QObject::connect(site, &QAbstractButton::clicked, site,
                     [&desktop] { openLink(desktop, kWebSite); });
    auto* maker =
        new AboutActionRow(QStringLiteral("person.fill"), SettingsPalette::indigo(),
                           QString::fromLatin1(kMakerCredit), QStringLiteral("arrow.up.right"));
    QObject::connect(maker, &QAbstractButton::clicked, maker,
                     [&desktop] { openLink(desktop, kMakerPage); });
    addRows(*card, {site, maker});
    return card;
}

// Builds all the widgets once and afterwards only switches their visibility, so a change in the
// updater never rebuilds the row. Four status icons share the first position, and the check button
// and its spinner share the last.
QWidget* updateStatusRow(services::AppUpdater& updater)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    auto* idle = new system::SymbolView(QStringLiteral("checkmark.seal.fill"), 18,
                                        system::SymbolTint::Secondary, row);
    idle->setColor(SettingsPalette::green());
    // A copy that leaves its updates to others says so, without a tick for an install it
    // never makes.
    auto* elsewhere = new system::SymbolView(QStringLiteral("info.circle"), 18,
                                             system::SymbolTint::Secondary, row);
    auto* busy = new system::SymbolView(QStringLiteral("arrow.triangle.2.circlepath"), 18,
                                        system::SymbolTint::Secondary, row);
    // A check that got no answer is not shown as a success.
    auto* failed = new system::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 18,
                                          system::SymbolTint::Secondary, row);
    failed->setColor(SettingsPalette::orange());
    auto* lines = new QWidget(row);
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(1);
    linesLayout->addWidget(new SettingsLabel(
        QStringLiteral("Quillmere ") + services::appShortVersion(), 13, QFont::Medium));
    auto* caption = new SettingsLabel(QString(), 11, QFont::Normal, 0.6);
    linesLayout->addWidget(caption);
    auto* check = new system::SymbolButton(QStringLiteral("arrow.clockwise"), 13,
                                           system::SymbolTint::Secondary, row);
    check->setObjectName(QStringLiteral("checkForUpdatesNow"));
    check->setFixedSize(24, 24);
    check->setToolTip(QStringLiteral("Check for updates now"));
    // While a check runs the button's label is a small spinner instead of the symbol; it is
    // disabled then, so a button of its own stands in the same place.
    auto* spinning = new QPushButton(row);
    spinning->setObjectName(QStringLiteral("checkingForUpdates"));
    spinning->setFlat(true);
    // The same size as `check`, so the row does not shift when one replaces the other.
    spinning->setFixedSize(24, 24);
    spinning->setToolTip(check->toolTip());
    spinning->setEnabled(false);
    kit::showSpinnerIcon(*spinning, kCheckSpinnerSide);
    layout->addWidget(idle);
    layout->addWidget(elsewhere);
    layout->addWidget(failed);
    layout->addWidget(busy);
    layout->addWidget(lines, 1);
    layout->addWidget(check);
    layout->addWidget(spinning);
    QPointer<services::AppUpdater> source(&updater);
    QObject::connect(check, &QPushButton::clicked, check, [source] {
        if (!source.isNull()) {
            source->checkForUpdates();
        }
    });
    const auto update = [idle, elsewhere, failed, busy, caption, check, spinning, source] {
        if (source.isNull()) {
            return;
        }
        // Exactly one icon shows for each combination: a running check shows `busy`; otherwise a
        // failed last check shows `failed`; otherwise `elsewhere` or `idle` shows, depending on
        // whether `updateSourceCaption` has a text.
        const bool checking = source->isCheckingForUpdates();
        const bool lastFailed = source->lastCheckFailed();
        const std::optional<QString> fromElsewhere = updateSourceCaption(source->updateSource());
        idle->setVisible(!checking && !lastFailed && !fromElsewhere);
        elsewhere->setVisible(!checking && !lastFailed && fromElsewhere);
        failed->setVisible(!checking && lastFailed);
        busy->setVisible(checking);
        // The offline flag is asked for only after a failure, so an answered check is never
        // captioned as offline.
        const UpdateCheckResult result =
            !lastFailed ? UpdateCheckResult::Answered
                        : (source->lastCheckWasOffline() ? UpdateCheckResult::Offline
                                                         : UpdateCheckResult::Failed);
        // The source text gives way to a running or failed check. A packaged copy whose last check
        // failed therefore shows the failure, in line with its warning icon.
        caption->setText(!checking && !lastFailed && fromElsewhere
                             ? *fromElsewhere
                             : updateCaption(checking, result, source->lastUpdateCheckDate(),
                                             base::Clock::system().now()));
        check->setEnabled(source->canCheckForUpdates() && !checking);
        check->setVisible(!checking);
        spinning->setVisible(checking);
    };
    // The row is the context because the lambda holds plain pointers to its children; the
    // connection ends with them.
    QObject::connect(&updater, &services::AppUpdater::changed, row, update);
    update();
    return row;
}

// The switches and the preferences are tied both ways: a watcher copies the preference into the
// switch, and `toggled` writes the user's choice to the preferences and the updater.
QWidget* softwareUpdateCard(SettingsBinder& binder, services::AppUpdater& updater)
{
    auto* card = new SettingsCard(QStringLiteral("Software Update"));
    card->body()->addWidget(updateStatusRow(updater));
    card->body()->addWidget(new SettingsDivider);
    base::Preferences& preferences = binder.preferences();
    QPointer<services::AppUpdater> source(&updater);
    auto* checks = new SettingsSwitch;
    // Only a copy that installs its own updates offers to install them automatically.
    QPointer<SettingsSwitch> installs;
    // For the other update sources `installs` stays null, which later leaves out its row and skips
    // it in the watcher.
    if (updater.updateSource() == services::AppUpdater::UpdateSource::itself) {
        installs = new SettingsSwitch;
    }
    binder.watch(Keys::automaticUpdateChecks.name(), [checks, installs, &preferences] {
        // `setChecked` emits `toggled` when the value changes. Without the blocker, showing a
        // stored value would run the handler below and write it again.
        const QSignalBlocker quiet(checks);
        const bool on = Keys::automaticUpdateChecks.read(preferences);
        checks->setChecked(on);
        // Automatic installs depend on automatic checks, so the switch cannot be used while checks
        // are off.
        if (installs) {
            installs->setEnabled(on);
        }
    });
    // Goes through `setAutomaticUpdateChecks` because turning checks off also has to turn installs
    // off. With both on, one click here stores false for both, and the installs watcher then
    // clears its own switch.
    QObject::connect(checks, &QAbstractButton::toggled, checks, [&preferences, source](bool on) {
        if (!source.isNull()) {
            setAutomaticUpdateChecks(preferences, *source, on);
        }
    });
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Check for updates automatically"), false, checks));
    if (installs) {
        // Needs its own watcher because this preference also changes without a click on its
        // switch, when automatic checks are turned off.
        binder.watch(Keys::automaticUpdateInstalls.name(), [installs, &preferences] {
            if (installs) {
                const QSignalBlocker quiet(installs.data());
                installs->setChecked(Keys::automaticUpdateInstalls.read(preferences));
            }
        });
        QObject::connect(installs, &QAbstractButton::toggled, installs,
                         [&preferences, source](bool on) {
                             if (!source.isNull()) {
                                 setAutomaticUpdateInstalls(preferences, *source, on);
                             }
                         });
        card->body()->addWidget(
            new SettingsRow(QStringLiteral("Install updates automatically"), false, installs));
    }
    // This preference has no counterpart to set in the updater here, so the binder's plain switch
    // is enough.
    card->body()->addWidget(new SettingsRow(QStringLiteral("Show what's new after updating"), true,
                                            binder.boolSwitch(Keys::showReleaseNotesAfterUpdate)));
    return card;
}

// Shown while update checks do not get through.
QWidget* updateFailureCard(SettingsView& view)
{
    // No heading is passed; the first label inside the body serves as the title.
    auto* card = new SettingsCard(std::nullopt);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);
    layout->addWidget(
        new SettingsLabel(QStringLiteral("Updates are not getting through"), 11, QFont::Medium));
    auto* message = new SettingsLabel(QString(), 11, QFont::Normal, 0.6);
    layout->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* retry = new QPushButton(QStringLiteral("Try Recovery"));
    auto* network = new QPushButton(QStringLiteral("Open Network"));
    buttons->addWidget(retry);
    buttons->addWidget(network);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    card->body()->addWidget(body);
    QPointer<services::AppUpdater> source(&view.updater());
    QObject::connect(retry, &QPushButton::clicked, retry, [source] {
        if (!source.isNull()) {
            source->checkForUpdates();
        }
    });
    // Kept as a plain pointer without a check, so the view has to outlive the Network button.
    SettingsView* viewPointer = &view;
    QObject::connect(network, &QPushButton::clicked, network, [viewPointer] {
        viewPointer->setSelectedPane(SettingsPane::of(SettingsPane::Kind::Network));
    });
    // A missing summary hides the card, and so does an updater that is gone, since both give
    // nullopt. The retry button is off while a check runs, so a second click cannot ask for
    // another one.
    const auto update = [card, message, retry, source] {
        const std::optional<QString> summary =
            source.isNull() ? std::nullopt : source->feedHealthSummary();
        card->setVisible(summary.has_value());
        message->setText(summary.value_or(QString()));
        retry->setEnabled(!source.isNull() && source->canCheckForUpdates() &&
                          !source->isCheckingForUpdates());
    };
    QObject::connect(&view.updater(), &services::AppUpdater::changed, card, update);
    update();
    return card;
}

// Reads and writes go through `CrashReportPolicy` and not straight to the key; the key's name
// serves only to learn of changes.
QWidget* crashReportsCard(SettingsBinder& binder)
{
    auto* card = new SettingsCard(QStringLiteral("Crash Reports"));
    base::Preferences& preferences = binder.preferences();
    auto* toggle = new SettingsSwitch;
    binder.watch(Keys::sendCrashReports.name(), [toggle, &preferences] {
        // Keeps the update of the switch from reaching the handler below, which would record the
        // setting again with a new time.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(services::CrashReportPolicy::isSendingEnabled(preferences));
    });
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [&preferences](bool on) {
        services::CrashReportPolicy::setSendingEnabled(preferences, on,
                                                       base::Clock::system().now());
    });
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Send crash reports automatically"), false, toggle));
    // Tells the user what a report holds and what it leaves out, so a change to the contents of
    // crash reports needs a matching change here.
    auto* explanation = new SettingsLabel(
        QStringLiteral("If Quillmere crashes, it sends a short report to ") + webSiteHost() +
            QStringLiteral(" the next time it opens: the app and system version, the type of "
                           "crash and where in the code it stopped. Never your usage, accounts, "
                           "keys, tokens, cookies, files or anything that identifies you."),
        11, QFont::Normal, 0.6);
    explanation->setContentsMargins(14, 12, 14, 12);
    card->body()->addWidget(explanation);
    return card;
}

// The notice's text is empty for now; the card stays so the search finds "Trademarks".
QWidget* trademarksCard()
{
    auto* card = new SettingsCard(QStringLiteral("Trademarks"));
    auto* notice = new SettingsLabel(QString(), 11, QFont::Normal, 0.6);
    notice->setObjectName(QStringLiteral("trademarkNotice"));
    notice->setContentsMargins(14, 12, 14, 12);
    card->body()->addWidget(notice);
    return card;
}

// Adapts `make` to the signature the registry calls; the page is the same whichever pane value is
// passed.
QWidget* makeAboutPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    return make(view);
}

} // namespace

void openLink(system::DesktopServices& desktop, const char* address)
{
    // The desktop logs a refused or failed address; a link row has nothing more to say.
    static_cast<void>(desktop.openUrl(QUrl(QString::fromLatin1(address))));
}

// Builds the query by hand from two encoded values, so the only bare "&" and "=" are the ones
// written here. A subject of "[Bug] A" becomes "%5BBug%5D%20A", and a line break in the body
// becomes "%0A". Encoded text is plain ASCII, so the Latin-1 conversion loses nothing, and strict
// mode finds no stray percent sign to reject.
QUrl supportMailUrl(const QString& subject, const QString& body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromLatin1(kSupportAddress));
    // Every reserved character encoded, so "&" or "=" in the report cannot end a field.
    url.setQuery(QStringLiteral("subject=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                     QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body)),
                 QUrl::StrictMode);
    return url;
}

QString bugMailSubject()
{
    return QStringLiteral("[Bug] Quillmere ") + services::appShortVersion();
}

// The questions come first and the diagnostics last, so the user writes at the top and the report
// stays in one piece below.
QString bugMailBody(const QString& diagnostics)
{
    return QStringLiteral("Describe the bug:\n\n\nSteps to reproduce:\n1.\n2.\n\nWhat did you "
                          "expect to happen?\n\n\nDiagnostics (please keep):\n") +
           diagnostics;
}

QString featureMailSubject()
{
    return QStringLiteral("[Feature] Quillmere ") + services::appShortVersion();
}

// Keeps the same order as the bug mail, with the report at the end.
QString featureMailBody(const QString& diagnostics)
{
    return QStringLiteral("What would you like Quillmere to do?\n\n\nWhy would it help "
                          "you?\n\n\nDiagnostics (please keep):\n") +
           diagnostics;
}

// Having no widgets placed is a normal state and not a fault, so it hides the card just as Healthy
// does. A permission issue shows the card in every case, even with healthy widgets.
bool showsWidgetIssue(const widgets::WidgetHealth& health, bool containerPermissionIssue)
{
    using Case = widgets::WidgetHealth::Case;
    return containerPermissionIssue ||
           (health.healthCase != Case::Healthy && health.healthCase != Case::NoWidgetsPlaced);
}

// Keeps the rule that installs are not left on while checks are off. Going from checks on and
// installs on to checks off stores false for both and tells the updater both times. Turning checks
// on again does not bring installs back; the user has to choose that anew.
void setAutomaticUpdateChecks(base::Preferences& preferences, services::AppUpdater& updater,
                              bool on)
{
    SettingsKeys::automaticUpdateChecks.write(preferences, on);
    updater.setAutomaticallyChecksForUpdates(on);
    // The read avoids a needless write and updater call when installs are already off.
    if (!on && SettingsKeys::automaticUpdateInstalls.read(preferences)) {
        SettingsKeys::automaticUpdateInstalls.write(preferences, false);
        updater.setAutomaticallyDownloadsUpdates(false);
    }
}

// Does not look at the checks setting itself. The page keeps to the rule by disabling this switch
// while checks are off, so another caller has to see to that on its own.
void setAutomaticUpdateInstalls(base::Preferences& preferences, services::AppUpdater& updater,
                                bool on)
{
    SettingsKeys::automaticUpdateInstalls.write(preferences, on);
    updater.setAutomaticallyDownloadsUpdates(on);
}

// A running check comes first, then offline, and only then is the date used. A failed check with a
// date reads "Last check failed" and its age. Without a date, both a failed and an answered result
// read "Last checked Never". The current time is passed in, so the result depends on the arguments
// alone.
QString updateCaption(bool checking, UpdateCheckResult result,
                      std::optional<base::Instant> lastCheck, base::Instant now)
{
    if (checking) {
        return QStringLiteral("Checking for updates…");
    }
    if (result == UpdateCheckResult::Offline) {
        return platform::kOfflineText;
    }
    const bool failed = result != UpdateCheckResult::Answered;
    // The age is held at zero or above: if the clock was set back and the last check lies 30 ahead
    // of `now`, the difference of -30 counts as 0.
    return (failed && lastCheck ? QStringLiteral("Last check failed ")
                                : QStringLiteral("Last checked ")) +
           (lastCheck ? popover::refreshAgeText(std::max(0.0, now - *lastCheck))
                      : QStringLiteral("Never"));
}

// Returns nullopt for a copy that installs its own updates, which `updateStatusRow` takes as leave
// to show the green tick and the date of the last check. With no default label, a compiler that
// checks switches can point out a newly added source.
std::optional<QString> updateSourceCaption(services::AppUpdater::UpdateSource source)
{
    switch (source) {
    case services::AppUpdater::UpdateSource::itself:
        break;
    case services::AppUpdater::UpdateSource::packageManager:
        return QStringLiteral("Updates come from your package manager.");
    case services::AppUpdater::UpdateSource::itsBuild:
        return QStringLiteral("Updates come from where this copy was built.");
    }
    return std::nullopt;
}

// Returns a page without a parent, so the caller has to place it in a widget that owns it. The
// order of the calls is the order on screen; the two trouble cards are always added and hide
// themselves while there is nothing to report.
QWidget* make(SettingsView& view)
{
    auto* content = new QWidget;
    auto* binder = new SettingsBinder(view.preferences(), content);
    QVBoxLayout* column = settingsPaneColumn(*content);
    WidgetSnapshotPublisher& publisher = WidgetSnapshotPublisher::shared();
    column->addWidget(helpCard(view));
    column->addWidget(widgetIssueCard(publisher));
    column->addWidget(linksCard(view.desktop()));
    column->addWidget(softwareUpdateCard(*binder, view.updater()));
    column->addWidget(updateFailureCard(view));
    column->addWidget(crashReportsCard(*binder));
    column->addWidget(trademarksCard());
    column->addStretch(1);
    // Each showing asks the widget host afresh; the card follows the answer.
    const QPointer<WidgetSnapshotPublisher> source(&publisher);
    // Started after the cards are built, so `widgetIssueCard` is already connected when the answer
    // changes the health state. The page is returned without waiting for it and shows the last
    // known state until then.
    base::startDetached([source]() -> QCoro::Task<> {
        if (!source.isNull()) {
            co_await source->refreshHealth();
        }
    });
    return content;
}

// The registration happens while this constant is initialised, so no other code has to call into
// this page to make it available.
const bool kAboutPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::About, {&makeAboutPane, true});

} // namespace quillmere::ui::settings::AboutPane
