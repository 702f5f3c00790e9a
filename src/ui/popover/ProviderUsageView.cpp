/*
 * Draws one provider's usage as a column of widgets and offers the sign-in or web page its
 * connection state calls for. A change in the model, a setter or a sign-in step leads to rebuild,
 * which throws the column away and builds it again: a setup prompt, or a banner, empty state and
 * cards, then the footer. Since no widget survives that, whatever must last (sign-in progress,
 * error, hint, editing) lives in members. A sign-in starts in performAction, leaves through
 * signInRequested, and ends when its handler calls finishSignIn.
 */
#include "ui/popover/ProviderUsageView.h"

#include "base/NumberTexts.h"
#include "core/ProviderUsageViewModel.h"
#include "forecast/UsageVsUsual.h"
#include "providers/musecode/MuseCodeService.h"
#include "system/Symbols.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/forecast/UsualCard.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/UsageCard.h"
#include "ui/kit/UsageLineBlock.h"
#include "ui/menubar/ColorFromHex.h"
#include "ui/popover/GenericProviderCards.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "ui/popover/RemoteInfoCards.h"
#include "ui/popover/TypeSafeUsageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui {
namespace {

using Kind = core::ProviderConnectionState::Kind;

// Compared word for word with the state's message. If the two texts drift apart, the Cursor
// sign-in button gives way to the plain "Open" one.
const QString kCursorSignInMessage =
    QStringLiteral("Cursor's sign-in is encrypted. Sign in to Cursor here.");

// NeedsSetup alone does not tell a locked keyring from other missing setup, so the message
// decides. The title, icon and button text all ask here and so stay in step.
bool needsKeychainAccess(core::ToolID tool, const core::ProviderConnectionState& state)
{
    return tool == core::ToolID::MuseCode && state.kind() == Kind::NeedsSetup &&
           state.message() == providers::musecode::MuseCodeService::kKeychainMessage;
}

bool needsCursorSignIn(core::ToolID tool, const core::ProviderConnectionState& state)
{
    return (tool == core::ToolID::GrokBot || tool == core::ToolID::Cursor) &&
           state.kind() == Kind::NeedsSetup && state.message() == kCursorSignInMessage;
}

const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);
constexpr double kBannerRadius = 10.0;
constexpr int kBannerPadding = 10;

// The label is created empty and filled by showMarkdown, so the raw markup is not set as its text
// first.
QLabel* markdownLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* result = kit::textLabel(QString(), font, color, parent);
    kit::showMarkdown(*result, text);
    return result;
}

} // namespace

ProviderUsageView::ProviderUsageView(core::ProviderUsageViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // The list works because these signals share one member-function type; a signal with other
    // parameters needs its own connect. A refresh that changes several values rebuilds the view
    // once for each signal sent.
    for (const auto signal : {&core::ProviderUsageViewModel::snapshotChanged,
                              &core::ProviderUsageViewModel::connectionStateChanged,
                              &core::ProviderUsageViewModel::lastUpdatedChanged,
                              &core::ProviderUsageViewModel::nextRefreshAtChanged,
                              &core::ProviderUsageViewModel::sessionHistoryChanged,
                              &core::ProviderUsageViewModel::weeklyRateHistoryChanged,
                              &core::ProviderUsageViewModel::dailyUsageHistoryChanged,
                              &core::ProviderUsageViewModel::weeklyCurveHistoryChanged,
                              &core::ProviderUsageViewModel::weeklyEndsHistoryChanged,
                              &core::ProviderUsageViewModel::sessionCurveHistoryChanged}) {
        connect(&m_model, signal, this, &ProviderUsageView::rebuild);
    }
    // This first build has no card stack yet. setCardStack builds the column again once
    // preferences and place are known.
    rebuild();
}

void ProviderUsageView::setAccentOverride(const std::optional<QColor>& accent)
{
    m_accentOverride = accent;
    rebuild();
}

void ProviderUsageView::setShowsForecast(bool on)
{
    m_showsForecast = on;
    rebuild();
}

QColor ProviderUsageView::accent() const
{
    return m_accentOverride.value_or(core::accentColor(m_model.toolID()));
}

// Exceptions for single tools come before the general switch, so they win: InvalidKey reads
// "Session Expired" for Mistral but "Invalid API Key" for Cursor. Transient and Ok have no title
// and give an empty string.
QString ProviderUsageView::stateTitle(core::ToolID tool, const core::ProviderConnectionState& state)
{
    const Kind kind = state.kind();
    if ((tool == core::ToolID::Mistral || tool == core::ToolID::TypeSafe ||
         tool == core::ToolID::Nous) &&
        kind == Kind::InvalidKey) {
        return QStringLiteral("Session Expired");
    }
    if (needsKeychainAccess(tool, state)) {
        return QStringLiteral("Keyring Access Needed");
    }
    // Goes with actionTitle, which offers no button for the same tool and state.
    if (tool == core::ToolID::Grok && kind == Kind::NoPlan) {
        return QStringLiteral("Usage Not Available");
    }
    switch (kind) {
    case Kind::NeedsSetup:
        return QStringLiteral("Not Connected");
    case Kind::NeedsKey:
        return QStringLiteral("API Key Required");
    case Kind::InvalidKey:
        return QStringLiteral("Invalid API Key");
    case Kind::NoPlan:
        return QStringLiteral("No Active Plan");
    case Kind::Transient:
    case Kind::Ok:
        break;
    }
    return {};
}

QString ProviderUsageView::stateIcon(core::ToolID tool, const core::ProviderConnectionState& state)
{
    if (needsKeychainAccess(tool, state)) {
        return QStringLiteral("key");
    }
    switch (state.kind()) {
    case Kind::NoPlan:
        return QStringLiteral("creditcard");
    case Kind::InvalidKey:
        return QStringLiteral("exclamationmark.shield");
    case Kind::NeedsKey:
        return QStringLiteral("key");
    // NeedsSetup ends here, apart from the keyring case above, and so do Transient and Ok.
    default:
        return QStringLiteral("person.badge.key");
    }
}

// The first match wins, so the order is part of the result. Mistral in NeedsKey gets "Sign in to
// Mistral" and not "Get your API key", while in NoPlan it passes its own test and ends at "View
// plans". The text is also what performAction goes by: a page-opening title that is reworded here
// must be reworded there too, or its button would start a sign-in instead.
std::optional<QString> ProviderUsageView::actionTitle(core::ToolID tool,
                                                      const core::ProviderConnectionState& state)
{
    const Kind kind = state.kind();
    if (tool == core::ToolID::Grok && kind == Kind::NoPlan) {
        // No title means no button: actionButton returns null and the prompt or banner leaves its
        // place out.
        return std::nullopt;
    }
    if (tool == core::ToolID::Mistral && kind != Kind::NoPlan) {
        return QStringLiteral("Sign in to Mistral");
    }
    // No state is tested, so TypeSafe gets this title whatever its connection looks like.
    if (tool == core::ToolID::TypeSafe) {
        return QStringLiteral("Sign in to TypeSafe");
    }
    if (tool == core::ToolID::CommandCode && (kind == Kind::NeedsKey || kind == Kind::InvalidKey)) {
        return QStringLiteral("Sign in with Command Code");
    }
    if (needsKeychainAccess(tool, state)) {
        return QStringLiteral("Allow Keyring Access");
    }
    if (needsCursorSignIn(tool, state)) {
        return QStringLiteral("Sign in to Cursor");
    }
    if (tool == core::ToolID::Nous && kind == Kind::InvalidKey) {
        return QStringLiteral("Open Nous Portal");
    }
    if (kind == Kind::NeedsKey || kind == Kind::InvalidKey) {
        return QStringLiteral("Get your API key");
    }
    if (kind == Kind::NoPlan) {
        return QStringLiteral("View plans");
    }
    return QStringLiteral("Open ") + core::displayName(tool);
}

// Tells the two kinds of action apart by the button's title: four of the titles open the
// provider's page, the others start a sign-in. The title is worked out again from the current
// state, so a state that changed since the button was drawn is acted on as it is now.
void ProviderUsageView::performAction()
{
    const core::ToolID tool = m_model.toolID();
    const core::ProviderConnectionState& state = m_model.connectionState();
    const std::optional<QString> title = actionTitle(tool, state);
    const bool opensPage = title == QStringLiteral("Open Nous Portal") ||
                           title == QStringLiteral("Get your API key") ||
                           title == QStringLiteral("View plans") ||
                           title == QStringLiteral("Open ") + core::displayName(tool);
    if (opensPage) {
        m_model.openDashboard();
        return;
    }
    // One task at a time: a press while one runs is not a second sign-in.
    if (m_isSigningIn) {
        return;
    }
    // Set before the signal goes out, because a directly connected handler may call finishSignIn
    // before the emit returns. Were the flag set afterwards, the spinner would stay and further
    // sign-in presses would be ignored. For the same reason, the handler has to call finishSignIn
    // on failure and on cancelling too.
    m_isSigningIn = true;
    m_signInError.reset();
    m_signInHint.reset();
    rebuild();
    Q_EMIT signInRequested(tool);
}

// Clears the hint but keeps the error, so a failure reported before the end of the task is still
// shown beside the returning button.
void ProviderUsageView::finishSignIn()
{
    m_isSigningIn = false;
    m_signInHint.reset();
    rebuild();
}

void ProviderUsageView::setSignInError(const std::optional<QString>& error)
{
    // An unchanged error does not cost a rebuild, which would replace each widget in the column.
    if (m_signInError == error) {
        return;
    }
    m_signInError = error;
    rebuild();
}

void ProviderUsageView::setSignInHint(const std::optional<QString>& hint)
{
    if (m_signInHint == hint) {
        return;
    }
    // Shown only while a sign-in runs; a hint set at another time is dropped when the next one
    // starts.
    m_signInHint = hint;
    rebuild();
}

void ProviderUsageView::clear()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deleted later, not at once: a press on the action button reaches rebuild through
            // performAction while that button is still sending its clicked signal. The layout item
            // does not own the widget and can go right away. Only widgets are handled, so a nested
            // layout added straight to m_layout would leave its widgets behind.
            widget->deleteLater();
        }
        delete item;
    }
}

void ProviderUsageView::rebuild()
{
    clear();
    const core::ProviderConnectionState& state = m_model.connectionState();
    const bool hasMeters = !m_model.snapshot().meters.isEmpty();
    // Readings outrank the prompt. In NeedsSetup without meters the prompt fills the view; with
    // meters still at hand the cards stay, and the banner above them asks for the user instead.
    const bool wantsSetup = state.needsUser() || state.kind() == Kind::NoPlan;
    if (wantsSetup && !hasMeters) {
        m_layout->addWidget(setupPrompt());
    } else {
        // While the user rearranges the cards the banner steps aside.
        if (state.needsUser() && !m_editingCards) {
            m_layout->addWidget(attentionBanner());
        }
        // Comes up only when nothing is left to set up, since the prompt has taken the other case
        // without meters. The cards are still added after it, because some of them draw on history
        // rather than on current meters.
        if (!hasMeters) {
            m_layout->addWidget(emptyState());
        }
        // One instant is taken for the whole build, so the cards agree on the time.
        addCards(m_model.now());
    }
    m_layout->addWidget(footer());
}

void ProviderUsageView::setCardStack(base::Preferences& preferences, popover::CardStackPlace place)
{
    // The view may be given a new place more than once. Without this, the previous editing object
    // would go on rebuilding it and overwrite m_editingCards with its own state.
    if (m_cardPlace.editing) {
        disconnect(m_cardPlace.editing, nullptr, this, nullptr);
    }
    m_cardPreferences = &preferences;
    m_cardPlace = std::move(place);
    m_editingCards = false;
    if (const QPointer<popover::PopoverCardEditing> editing = m_cardPlace.editing) {
        m_editingCards = editing->isEditing();
        connect(editing, &popover::PopoverCardEditing::editingChanged, this, [this, editing] {
            // The guarded pointer is tested again because the editing object belongs to someone
            // else; once it is gone the view counts as not editing.
            m_editingCards = editing && editing->isEditing();
            rebuild();
        });
    }
    rebuild();
}

QWidget* ProviderUsageView::meterCard(const core::ProviderMeter& meter, base::Instant now,
                                      QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->contentLayout()->addWidget(
        new kit::UsageCard(meterCardContent(m_model, meter, now, m_showsForecast, accent()),
                           m_model.preferences(), panel));
    return panel;
}

QWidget* ProviderUsageView::paceCard(base::Instant now, QWidget* parent)
{
    auto* chart = new forecast::SessionRateChart(
        m_model.rateHistory(), accent(), m_model.rateHistoryLabel(), nullptr, 60, now, parent);
    chart->setObjectName(QStringLiteral("usageRate"));
    return chart;
}

// Returns null when the model has no comparison for this moment, so callers must cope with no
// card. Needs m_cardPreferences, as dailyUsageCard does: both are reached only through the stack
// entries, which addCards creates after testing that pointer. `withPace` adds the rate history for
// the merged card.
QWidget* ProviderUsageView::usualCard(bool withPace, base::Instant now, QWidget* parent)
{
    std::optional<quillmere::forecast::UsageVsUsual> usual = m_model.usageVsUsual(now);
    if (!usual) {
        return nullptr;
    }
    std::optional<forecast::UsualCard::Pace> pace;
    if (withPace) {
        pace = forecast::UsualCard::Pace{m_model.rateHistory(), m_model.rateHistoryLabel()};
    }
    auto* card = new forecast::UsualCard(std::move(*usual), std::move(pace), accent(), std::nullopt,
                                         *m_cardPreferences, now, parent);
    card->setObjectName(QStringLiteral("weekVsUsage"));
    return card;
}

QWidget* ProviderUsageView::dailyUsageCard(QWidget* parent)
{
    return kit::dailyUsagePanel(*m_cardPreferences, m_model.clock(), m_model.dailyUsageHistory(),
                                accent(), QStringLiteral("Daily Usage"), parent);
}

void ProviderUsageView::addCards(base::Instant now)
{
    // TypeSafe's reading is a spend estimate with daily bars and keys, not a list of meters.
    if (m_model.toolID() == core::ToolID::TypeSafe && !m_model.snapshot().meters.isEmpty()) {
        m_layout->addWidget(new TypeSafeUsageView(m_model.snapshot(), m_accentOverride,
                                                  m_cardPreferences, m_cardPlace, this));
        // The meters here are not turned into generic cards as well. TypeSafe without meters does
        // not get this far and takes the general path below.
        return;
    }
    const QList<GenericProviderCard> cards = genericProviderCards(m_model, now);
    // Without preferences the cards go straight into the column. The "weekVsUsage" and
    // "dailyUsage" cards are skipped, since building them needs the preferences.
    if (!m_cardPreferences) {
        for (const GenericProviderCard& card : cards) {
            if (card.meter) {
                QWidget* panel = meterCard(*card.meter, now, this);
                panel->setObjectName(card.id);
                m_layout->addWidget(panel);
            } else if (card.id == QStringLiteral("details")) {
                m_layout->addWidget(detailsCard(this));
            } else if (card.id == QStringLiteral("usageRate")) {
                m_layout->addWidget(paceCard(now, this));
            }
        }
        return;
    }
    QList<core::PopoverCard> stackCards;
    // The stack keeps the content functions below and may call them after this method has
    // returned. The guarded pointer makes them yield null, rather than touch a destroyed view, if
    // the view has gone by then.
    const QPointer<ProviderUsageView> self(this);
    bool hasPaceCard = false;
    for (const GenericProviderCard& card : cards) {
        core::PopoverCard entry;
        entry.id = card.id;
        entry.title = card.title;
        entry.icon = card.icon;
        if (card.meter) {
            // Copied, because `cards` ends with this method while the function made from it lives
            // on.
            const core::ProviderMeter meter = *card.meter;
            entry.content = [self, meter, now](QWidget* parent) -> QWidget* {
                return self ? self->meterCard(meter, now, parent) : nullptr;
            };
        } else if (card.id == QStringLiteral("details")) {
            entry.content = [self](QWidget* parent) -> QWidget* {
                return self ? self->detailsCard(parent) : nullptr;
            };
        } else if (card.id == QStringLiteral("usageRate")) {
            // Noted for the "weekVsUsage" branch, so the merge depends on the Pace card coming
            // earlier in the list; the other way round, the two would stay separate cards.
            hasPaceCard = true;
            entry.content = [self, now](QWidget* parent) -> QWidget* {
                return self ? self->paceCard(now, parent) : nullptr;
            };
        } else if (card.id == QStringLiteral("weekVsUsage")) {
            entry.content = [self, now](QWidget* parent) -> QWidget* {
                return self ? self->usualCard(false, now, parent) : nullptr;
            };
            // While the Pace card shows too, the two become one card with a Pace tab.
            if (hasPaceCard) {
                // Names the card to join with and how to draw the pair: the same usual card, this
                // time with the rate history.
                entry.merge = core::PopoverCard::Merge{
                    QStringLiteral("usageRate"), [self, now](QWidget* parent) -> QWidget* {
                        return self ? self->usualCard(true, now, parent) : nullptr;
                    }};
            }
        } else if (card.id == QStringLiteral("dailyUsage")) {
            entry.content = [self](QWidget* parent) -> QWidget* {
                return self ? self->dailyUsageCard(parent) : nullptr;
            };
        } else {
            // An id without a branch above is left out silently, so a new kind of card needs its
            // own branch here.
            continue;
        }
        stackCards.append(entry);
    }
    m_layout->addWidget(new popover::PopoverCardStack(m_model.toolID(), stackCards,
                                                      *m_cardPreferences, m_cardPlace, this));
}

// Gives null, a spinner or the button, in that order of tests, so a state without an action shows
// no spinner either. The widget starts as a child of the view, and the caller moves it into the
// prompt or banner.
QWidget* ProviderUsageView::actionButton()
{
    const std::optional<QString> title = actionTitle(m_model.toolID(), m_model.connectionState());
    if (!title) {
        return nullptr;
    }
    if (m_isSigningIn) {
        // The button's place shows a small spinner until the task ends.
        auto* spinner = new kit::ProgressSpinner(12, this);
        spinner->setObjectName(QStringLiteral("signingIn"));
        return spinner;
    }
    auto* button = new QPushButton(*title, this);
    button->setObjectName(QStringLiteral("action"));
    button->setFlat(true);
    button->setFont(kit::captionFont(QFont::Medium));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, accent());
    button->setPalette(palette);
    connect(button, &QPushButton::clicked, this, &ProviderUsageView::performAction);
    return button;
}

// At most one line comes back. While a sign-in runs its hint goes before an error; otherwise the
// error shows, or null when there is none. Whatever is returned is a QLabel, which setupPrompt
// relies on.
QWidget* ProviderUsageView::signInErrorLabel(QWidget* parent)
{
    if (m_isSigningIn && m_signInHint) {
        QLabel* hint = kit::textLabel(*m_signInHint, kit::caption2Font(),
                                      kit::secondaryText(palette()), parent);
        hint->setObjectName(QStringLiteral("signInHint"));
        hint->setWordWrap(true);
        return hint;
    }
    if (!m_signInError) {
        return nullptr;
    }
    QLabel* error = kit::textLabel(*m_signInError, kit::caption2Font(), kRed, parent);
    error->setObjectName(QStringLiteral("signInError"));
    error->setWordWrap(true);
    return error;
}

QWidget* ProviderUsageView::setupPrompt()
{
    const core::ProviderConnectionState& state = m_model.connectionState();
    auto* prompt = new QWidget(this);
    prompt->setObjectName(QStringLiteral("setupPrompt"));
    auto* layout = new QVBoxLayout(prompt);
    layout->setContentsMargins(8, 20, 8, 20);
    layout->setSpacing(10);
    const QPalette& pal = palette();
    auto* icon = new system::SymbolView(stateIcon(m_model.toolID(), state), 24,
                                        system::SymbolTint::Secondary, prompt);
    // Orange marks a key that was refused; the other states keep the quiet secondary tint. The
    // banner, by contrast, is orange in each state it appears in.
    if (state.kind() == Kind::InvalidKey) {
        icon->setColor(kOrange);
    }
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title =
        kit::textLabel(stateTitle(m_model.toolID(), state), kit::captionFont(QFont::Medium),
                       pal.color(QPalette::WindowText), prompt);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    // A state may come without a message; the label is then empty but still takes its place in the
    // layout.
    QLabel* message = markdownLabel(state.message().value_or(QString()), kit::caption2Font(),
                                    kit::secondaryText(pal), prompt);
    message->setAlignment(Qt::AlignHCenter);
    layout->addWidget(message);
    if (QWidget* button = actionButton()) {
        button->setParent(prompt);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    if (QWidget* error = signInErrorLabel(prompt)) {
        // Valid because signInErrorLabel creates nothing but labels; if it ever returns another
        // widget, this cast must change with it.
        static_cast<QLabel*>(error)->setAlignment(Qt::AlignHCenter);
        layout->addWidget(error);
    }
    return prompt;
}

QWidget* ProviderUsageView::attentionBanner()
{
    const core::ProviderConnectionState& state = m_model.connectionState();
    auto* banner = new kit::CardPanel(QString(), this);
    banner->setObjectName(QStringLiteral("attentionBanner"));
    // Orange at 8 %, on its own corners and padding, with no outline: a note, not a card.
    banner->setTint(QColor(255, 149, 0, 20));
    banner->setCornerRadius(kBannerRadius);
    banner->setOutline(Qt::transparent);
    banner->layout()->setContentsMargins(kBannerPadding, kBannerPadding, kBannerPadding,
                                         kBannerPadding);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* icon = new system::SymbolView(stateIcon(m_model.toolID(), state), 13,
                                        system::SymbolTint::Secondary, banner);
    icon->setColor(kOrange);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    const QPalette& pal = palette();
    texts->addWidget(kit::textLabel(stateTitle(m_model.toolID(), state),
                                    kit::captionFont(QFont::DemiBold),
                                    pal.color(QPalette::WindowText), banner));
    texts->addWidget(markdownLabel(state.message().value_or(QString()), kit::caption2Font(),
                                   kit::secondaryText(pal), banner));
    // The stretch gives the texts the spare width and keeps the button at the far end of the row.
    row->addLayout(texts, 1);
    row->addSpacing(4);
    if (QWidget* button = actionButton()) {
        button->setParent(banner);
        row->addWidget(button, 0, Qt::AlignTop);
    }
    banner->contentLayout()->addLayout(row);
    // Placed under the whole row, not among the texts, so a long error wraps across the full width
    // of the banner.
    if (QWidget* error = signInErrorLabel(banner)) {
        banner->contentLayout()->addWidget(error);
    }
    return banner;
}

QWidget* ProviderUsageView::emptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(8, 24, 8, 24);
    layout->setSpacing(8);
    const QPalette& pal = palette();
    layout->addWidget(
        new system::SymbolView(QStringLiteral("moon.zzz"), 24, system::SymbolTint::Tertiary, empty),
        0, Qt::AlignHCenter);
    QLabel* title = kit::textLabel(QStringLiteral("No usage data"), kit::captionFont(QFont::Medium),
                                   pal.color(QPalette::WindowText), empty);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    QLabel* hint =
        kit::textLabel(QStringLiteral("Start using ") + core::displayName(m_model.toolID()) +
                           QStringLiteral(" to see usage here."),
                       kit::caption2Font(), kit::tertiaryText(pal), empty);
    hint->setAlignment(Qt::AlignHCenter);
    layout->addWidget(hint);
    return empty;
}

// Lists the meters that are figures or sentences, one per row, and the plan at the end. Percent
// meters get no row, so a snapshot with nothing else and no plan gives an empty panel.
QWidget* ProviderUsageView::detailsCard(QWidget* parent)
{
    // Its rows speak for themselves: the card carries no heading of its own.
    auto* panel = new kit::CardPanel(QString(), parent ? parent : this);
    panel->setObjectName(QStringLiteral("details"));
    panel->contentLayout()->setSpacing(6);
    const QPalette& pal = palette();
    const core::ProviderUsageSnapshot& snapshot = m_model.snapshot();
    // Two row shapes: a figure sits at the right edge with an optional fainter addition behind it,
    // while a sentence fills the room beside its label. The wrapping shape returns early and
    // ignores `extra`, so a caller cannot combine the two. The lambda captures by reference and
    // must not be kept beyond this method.
    const auto addRow = [&](const QString& name, const QString& value, const QColor& color,
                            const std::optional<QString>& extra, bool wraps = false) {
        auto* row = new QHBoxLayout();
        row->addWidget(kit::textLabel(name, kit::captionFont(), kit::secondaryText(pal), panel));
        // A count or an amount sets its digits in cells; a meter's own sentence is plain text.
        QLabel* shown =
            wraps ? kit::textLabel(value, kit::captionFont(QFont::Medium), color, panel)
                  : kit::tabularTextLabel(value, kit::captionFont(QFont::Medium), color, panel);
        if (wraps) {
            // A sentence wraps in the room beside its label instead of widening the popover.
            shown->setWordWrap(true);
            shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(shown, 1);
            panel->contentLayout()->addLayout(row);
            return;
        }
        row->addStretch(1);
        row->addWidget(shown);
        if (extra) {
            row->addWidget(
                kit::tabularTextLabel(*extra, kit::captionFont(), kit::tertiaryText(pal), panel));
        }
        panel->contentLayout()->addLayout(row);
    };
    // A figure's own note ("Leaves out items in EUR") sits under its row: read without it, the
    // figure would claim more than it holds.
    const auto addNote = [&](const core::ProviderMeter& meter) {
        if (const std::optional<QString> note = meter.figureNote()) {
            panel->contentLayout()->addWidget(kit::figureNoteLabel(*note, panel));
        }
    };
    for (const core::ProviderMeter& meter : snapshot.meters) {
        const QColor primary = pal.color(QPalette::WindowText);
        switch (meter.kind) {
        case core::ProviderMeter::Kind::Percent:
            break;
        case core::ProviderMeter::Kind::Count:
            addRow(meter.label, meter.countText(), primary, std::nullopt);
            addNote(meter);
            break;
        case core::ProviderMeter::Kind::Dollars: {
            const std::optional<QString> limit = meter.limitMoneyText();
            // With a money text of "$12" and a limit of "$50" the row reads "$12" and then,
            // fainter, "/ $50". Without a limit the amount stands alone.
            addRow(meter.label, meter.moneyText(), primary,
                   limit ? std::optional<QString>(QStringLiteral("/ ") + *limit) : std::nullopt);
            addNote(meter);
            break;
        }
        case core::ProviderMeter::Kind::DollarValue:
            addRow(meter.label, meter.moneyText(), primary, std::nullopt);
            addNote(meter);
            break;
        case core::ProviderMeter::Kind::Text: {
            // Falls back to the secondary colour in two cases: the meter names no colour, or its
            // hex text yields none.
            const std::optional<QColor> hex =
                meter.textColorHex ? menubar::colorFromHex(*meter.textColorHex) : std::nullopt;
            addRow(meter.label, meter.text.value_or(QStringLiteral("—")),
                   hex.value_or(kit::secondaryText(pal)), std::nullopt, true);
            break;
        }
        }
    }
    // A plan that is present but blank counts as none, so no empty row is added.
    if (snapshot.plan && !snapshot.plan->isEmpty()) {
        panel->contentLayout()->addWidget(popover::planRow(*snapshot.plan, panel));
    }
    return panel;
}

QWidget* ProviderUsageView::footer()
{
    popover::RefreshStatus status;
    status.lastUpdated = m_model.lastUpdated();
    status.nextRefreshAt = m_model.nextRefreshAt();
    status.needsReconnect = m_model.needsReconnect();
    // The footer asks for the time through this function after the method has returned. It holds
    // the model directly and not the view, so the model has to outlive the footer.
    const core::ProviderUsageViewModel* model = &m_model;
    return new popover::RefreshStatusFooter(
        std::move(status), [model] { return model->now(); }, this);
}

} // namespace quillmere::ui
