/*
 * Turns the view model's quota rows, daily histories and transcript activity into a column of
 * cards. Static functions decide which card ids the current state offers and what text, percent
 * and pace the quota cards carry; member functions build widgets from those decisions. A change of
 * the model clears the column and fills it again with cards or an empty state, then the footer.
 * The stack receives each card as an id, title, icon and builder. Builders of group cards look
 * their group up again by id when they run, and return null if the group is gone by then.
 */
#include "ui/popover/AntigravityUsageView.h"

#include "base/Calendar.h"
#include "base/Preferences.h"
#include "core/MeterPace.h"
#include "history/DailyUsageHistory.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "providers/common/ProviderWindowPace.h"
#include "ui/forecast/UsualCard.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/DailyUsageChart.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/AntigravityActivityCards.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "ui/popover/ToolCardParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui {
namespace {

using providers::GeminiModelQuota;
using providers::antigravity::AntigravityUsageViewModel;
namespace AgyTypes = providers::antigravity::AntigravityQuotaTypes;

// Green is the cards' accent and also marks use that is level with or behind the elapsed time;
// orange marks use that runs ahead of it.
const QColor kAgyGreen(52, 199, 89);
const QColor kAgyOrange(255, 149, 0);
// Stands in for the window length when a row reports zero or less, so the elapsed share in
// windowCardContent never divides by zero.
constexpr double kAgyDaySeconds = 86400.0;
// These ids contain no dot, which is how addCards tells them from the per-group ids, whose group
// id follows a dot.
const QString kAgyModelQuota = QStringLiteral("modelQuota");
const QString kAgyModelUsage = QStringLiteral("modelUsage");

// The detail text of a window card: the row's part after its family, else its name.
QString agySeparatorDetail(const GeminiModelQuota& row)
{
    // The separator is three UTF-16 units long (space, middle dot, space), hence the step of 3
    // below. "Family · Weekly" gives "Weekly"; a name with nothing but spaces after the separator
    // falls through and is returned whole.
    const QString name = row.displayName();
    const qsizetype separator = name.indexOf(u" \u00B7 ");
    if (separator >= 0) {
        const QString after = name.mid(separator + 3).trimmed();
        if (!after.isEmpty()) {
            return after;
        }
    }
    return name;
}

// The card whose group shows `row` on a visible card, if any.
bool agyShownOnVisibleCard(const QList<std::pair<AgyTypes::Group, AgyTypes::Windows>>& windows,
                           const GeminiModelQuota& row, const QSet<QString>& hidden)
{
    // Rows are matched to groups by model id. A row anywhere in a group counts as shown on that
    // group's window card, even when the card's gauge displays another row of the group.
    for (const auto& [group, gauges] : windows) {
        const bool holds =
            std::any_of(group.items.cbegin(), group.items.cend(),
                        [&row](const auto& item) { return item.modelId == row.modelId; });
        if (group.items.isEmpty() || !holds) {
            continue;
        }
        // The one exception is the row behind a shown week gauge, which belongs to the weekly
        // card. For group "g" that row is looked up as "quotaWeekly.g", its other rows as
        // "quotaType.g".
        const bool weekly =
            gauges.showsWeekCard && gauges.week && gauges.week->modelId == row.modelId;
        const QString id =
            (weekly ? AntigravityUsageView::kWeeklyPrefix : AntigravityUsageView::kWindowPrefix) +
            group.id;
        // A hidden card does not end the search, because a later group may hold the same model on
        // a visible card.
        if (!hidden.contains(id)) {
            return true;
        }
    }
    return false;
}

bool agyHasDailyUsage(const AntigravityUsageViewModel& model, const AgyTypes::Group& group,
                      const AgyTypes::Windows& windows)
{
    // Histories are stored per group and window length, so the key needs the length of the daily
    // gauge as well as the group id. dailyCard builds the same key; the two must stay alike, or a
    // card would be offered that cannot find its history.
    const auto history = model.typeDailyHistories().constFind(
        AgyTypes::historyKey(group.id, windows.daily.windowSeconds));
    // A missing history and one without usage in the displayed measurement both count as no daily
    // usage. The end test must come first, since the iterator is dereferenced after it.
    return history != model.typeDailyHistories().constEnd() &&
           history::DailyUsageHistory::hasUsage(history->entries, history->displayedMeasurement);
}

// Fills the rate text, its colour and the elapsed mark in every case; only the forecast depends on
// the preference. Equal shares count as within pace: 40% used at 40% elapsed is green, 41% used is
// orange.
void agyApplyPace(kit::UsageCardContent& content, const core::UsagePace& pace, bool showForecast)
{
    content.rateDeltaText = core::pace::percentDeltaText(pace);
    content.rateIndicatorColor = pace.elapsedPercent >= pace.usedPercent ? kAgyGreen : kAgyOrange;
    content.elapsedPercent = pace.elapsedPercent;
    if (showForecast) {
        content.pace = pace;
    }
}

} // namespace

AntigravityUsageView::AntigravityUsageView(AntigravityUsageViewModel& model,
                                           base::Preferences& preferences,
                                           popover::CardStackPlace place, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_place(std::move(place))
{
    // The column has to exist before the first rebuild, which empties and refills it.
    m_layout = popover::toolCardColumn(this);
    connect(&m_model, &AntigravityUsageViewModel::changed, this, &AntigravityUsageView::rebuild);
    // The signal reports only later changes, so the state the model already has is drawn here.
    rebuild();
}

// ---- Decisions --------------------------------------------------------------------------------

QList<std::pair<AntigravityUsageView::Group, AntigravityUsageView::Windows>>
AntigravityUsageView::groupWindows(const QList<Group>& groups)
{
    // Groups for which no windows can be formed are dropped, so each entry returned has a main
    // gauge. The order of the groups is kept, and the card order in cardIDs follows from it.
    QList<std::pair<Group, Windows>> windows;
    for (const Group& group : groups) {
        if (const std::optional<Windows> gauges = AgyTypes::windows(group.items)) {
            windows.append({group, *gauges});
        }
    }
    return windows;
}

bool AntigravityUsageView::usesGroupCards(const QList<std::pair<Group, Windows>>& windows)
{
    // A single group without a week card gets no group cards, and cardIDs then offers the Model
    // Quota card in their place. The size test also guards front() against an empty list.
    return windows.size() >= 2 || (windows.size() == 1 && windows.front().second.showsWeekCard);
}

// From 1% on the figure is cut, not rounded, so 99.9 reads "99%" and "100%" appears only once 100
// is reached. Below 1% it is rounded to one decimal, so 0.97 reads "1.0%". The exact zero test
// comes first because zero would otherwise read "<0.1%".
QString AntigravityUsageView::shareText(double percent)
{
    if (percent == 0.0) {
        return QStringLiteral("0%");
    }
    if (percent < 0.1) {
        return QStringLiteral("<0.1%");
    }
    if (percent < 1.0) {
        return QString::asprintf("%.1f%%", percent);
    }
    return QString::number(static_cast<qint64>(percent)) + u'%';
}

// Ids in `hidden` are still listed, since the result is what can be offered, not what is drawn.
// The set matters only for Model Quota and Model Usage, which depend on what the other cards leave
// uncovered. The order of the appends is the order of the cards.
QStringList AntigravityUsageView::cardIDs(const AntigravityUsageViewModel& model,
                                          const QSet<QString>& hidden)
{
    const QList<GeminiModelQuota>& rows = model.quotaState().modelQuotas;
    const QList<std::pair<Group, Windows>> windows = groupWindows(AgyTypes::groups(rows));
    const bool groupCards = usesGroupCards(windows);
    const std::optional<GeminiModelQuota> top = providers::mostConstrainedQuota(rows);
    QStringList ids;
    // Keeps the most constrained row in view. If it sits in group "g" and the user hides
    // "quotaType.g", this turns true and Model Quota is offered again. It is also offered when
    // there are no rows at all, where the card shows a status or an install hint instead.
    const bool modelQuota = !top || !groupCards || !agyShownOnVisibleCard(windows, *top, hidden);
    if (modelQuota) {
        ids.append(kAgyModelQuota);
    }
    // Collects the models whose gauges are on cards that are not hidden; the Model Usage test at
    // the end compares the rows with this set.
    QSet<QString> visibleModels;
    if (modelQuota && top && !hidden.contains(kAgyModelQuota)) {
        visibleModels.insert(top->modelId);
    }
    if (groupCards) {
        for (const auto& [group, gauges] : windows) {
            ids.append(kWindowPrefix + group.id);
            if (!hidden.contains(kWindowPrefix + group.id)) {
                // Only the main gauge's model is counted, not the other models of the group.
                visibleModels.insert(gauges.main.modelId);
            }
            // The flag alone is not enough, because the week row is an optional that is
            // dereferenced below.
            if (gauges.showsWeekCard && gauges.week) {
                ids.append(kWeeklyPrefix + group.id);
                if (!hidden.contains(kWeeklyPrefix + group.id)) {
                    visibleModels.insert(gauges.week->modelId);
                }
            }
        }
    }
    // These loops run over the groups whether or not group cards are in use, so a single group
    // still gets its comparison and daily cards. Two separate loops put all comparison cards
    // before all daily ones.
    for (const auto& [group, gauges] : windows) {
        const auto [usual, pace] = model.usualComparison(group);
        // Either half of the comparison is enough; usualCard copes with the other being absent.
        if (usual || pace) {
            ids.append(kUsualPrefix + group.id);
        }
    }
    for (const auto& [group, gauges] : windows) {
        if (agyHasDailyUsage(model, group, gauges)) {
            ids.append(kDailyPrefix + group.id);
        }
    }
    const providers::antigravity::AntigravityActivitySummary& activity = model.activitySummary();
    if (!activity.days.empty()) {
        ids.append(QStringLiteral("tokenUsage"));
    }
    if (!activity.sessions.isEmpty()) {
        ids.append(QStringLiteral("topSessions"));
    }
    // A split by source needs at least two sources to compare.
    if (antigravity::sourceTotals(activity, model.now()).size() >= 2) {
        ids.append(QStringLiteral("usageBySource"));
    }
    if (activity.totalTurns >= 1) {
        ids.append(QStringLiteral("today"));
        ids.append(QStringLiteral("recentActivity"));
    }
    // With a single row there is nothing to break down. With more, the list is offered only if
    // some row is not covered by the visible gauges, so hiding a group card can bring it up.
    if (rows.size() >= 2 && AgyTypes::hasUncoveredRow(AgyTypes::usageRows(rows), visibleModels)) {
        ids.append(kAgyModelUsage);
    }
    return ids;
}

// Requires at least one quota row, because the most constrained one is dereferenced without a
// test. modelQuotaCard checks for this before it calls.
kit::UsageCardContent
AntigravityUsageView::modelQuotaContent(const AntigravityUsageViewModel& model)
{
    const base::Instant now = model.now();
    const GeminiModelQuota top = *providers::mostConstrainedQuota(model.quotaState().modelQuotas);
    kit::UsageCardContent content;
    content.title = QStringLiteral("Model Quota (") + top.displayName() + u')';
    content.icon = QStringLiteral("chart.bar");
    content.usedPercent = top.usedPercent;
    content.resetText = top.resetText(now);
    // The rate text is set only when there is one, so an empty string does not count as a value.
    const QString delta = model.paceDeltaText(model.quotaState());
    if (!delta.isEmpty()) {
        content.rateDeltaText = delta;
    }
    content.rateIndicatorColor = top.isWithinPace(now) ? kAgyGreen : kAgyOrange;
    content.burnRateETA = top.paceText(now);
    content.accentColor = kAgyGreen;
    return content;
}

std::pair<kit::UsageCardContent, QString>
AntigravityUsageView::windowCardContent(const AntigravityUsageViewModel& model, const Group& group,
                                        const Windows& windows, bool showForecast)
{
    // Builds the card from the group's main row. The second value is the tooltip, which stays
    // empty unless the row's quota is shared by several models.
    const base::Instant now = model.now();
    const GeminiModelQuota& row = windows.main;
    kit::UsageCardContent content;
    content.title = group.name;
    content.icon = QStringLiteral("chart.bar");
    content.usedPercent = row.usedPercent;
    content.resetText = row.resetTextWithDay(now);
    content.accentColor = kAgyGreen;
    // A pace needs a window length and a reset still to come. Without either the card keeps its
    // percent and reset text but gets no rate, elapsed mark or forecast.
    if (row.windowSeconds && row.resetTime && *row.resetTime > now) {
        const double left = *row.resetTime - now;
        const double length = *row.windowSeconds > 0 ? *row.windowSeconds : kAgyDaySeconds;
        core::UsagePace pace;
        // A negative figure is raised to zero for the pace only; the card's own percent keeps the
        // row's value.
        pace.usedPercent = std::max(row.usedPercent, 0.0);
        // Time elapsed is the length less the time left. A window of 18000 s with 4500 s left is
        // 75% elapsed, so 60% used is within pace. If more time is left than the window is long,
        // the result would be negative and is clamped to 0.
        pace.elapsedPercent = std::clamp((length - left) / length * 100.0, 0.0, 100.0);
        pace.timeUntilReset = left;
        agyApplyPace(content, pace, showForecast);
    }
    QString toolTip;
    // Looks for the usage row that holds this model, to learn which models share the quota.
    const QList<AgyTypes::UsageRow> usage = AgyTypes::usageRows(model.quotaState().modelQuotas);
    const auto holder = std::find_if(usage.cbegin(), usage.cend(), [&row](const auto& entry) {
        return std::any_of(entry.items.cbegin(), entry.items.cend(),
                           [&row](const auto& item) { return item.modelId == row.modelId; });
    });
    // Three sharing models give "3 models" on the card and their names in the tooltip. With one
    // model, or no match, the detail comes from the row's own name.
    if (holder != usage.cend() && holder->models.size() >= 2) {
        content.detailText = QString::number(holder->models.size()) + QStringLiteral(" models");
        toolTip = holder->models.join(QStringLiteral(", "));
    } else {
        content.detailText = agySeparatorDetail(row);
    }
    return {content, toolTip};
}

kit::UsageCardContent
AntigravityUsageView::weeklyCardContent(const AntigravityUsageViewModel& model, const Group& group,
                                        const Windows& windows, bool showForecast)
{
    // Requires a week row in `windows`; windowCard tests for it before calling.
    const base::Instant now = model.now();
    const GeminiModelQuota& week = *windows.week;
    kit::UsageCardContent content;
    content.title = QStringLiteral("Weekly ") + AgyTypes::shortName(group.name);
    content.icon = QStringLiteral("calendar");
    content.usedPercent = week.usedPercent;
    content.resetText = week.resetTextWithDay(now);
    content.accentColor = kAgyGreen;
    content.detailText = agySeparatorDetail(week);
    // Here the pace comes from the shared provider function, and a row for which it has none
    // leaves the card without rate and forecast.
    if (const std::optional<core::UsagePace> pace = providers::pace(week, now)) {
        agyApplyPace(content, *pace, showForecast);
    }
    return content;
}

// ---- Drawing ----------------------------------------------------------------------------------

bool AntigravityUsageView::showForecast() const
{
    // A preference that was never set counts as on.
    return m_preferences.boolValue(QStringLiteral("QM.showForecast")).value_or(true);
}

QSet<QString> AntigravityUsageView::hiddenCards() const
{
    // Read from the preferences on every call, so each rebuild works with the layout stored at
    // that moment.
    const QString raw =
        m_preferences.string(QStringLiteral("QM.popoverCards.antigravity")).value_or(QString());
    return core::PopoverCard::parseLayout(raw).hidden;
}

std::optional<std::pair<AntigravityUsageView::Group, AntigravityUsageView::Windows>>
AntigravityUsageView::groupWindow(const QString& groupID) const
{
    // The groups are worked out afresh from the current quota state. The result is a copy, so a
    // caller can keep it while the model changes.
    for (const auto& entry : groupWindows(AgyTypes::groups(m_model.quotaState().modelQuotas))) {
        if (entry.first.id == groupID) {
            return entry;
        }
    }
    return std::nullopt;
}

void AntigravityUsageView::rebuild()
{
    // The old cards, empty state and footer go first; otherwise each change of the model would add
    // a second set below them.
    kit::discardLayoutWidgets(*m_layout);
    // Either source is enough: turns from the transcripts bring up the cards even when no quota
    // row has arrived.
    if (!m_model.quotaState().modelQuotas.isEmpty() || m_model.activitySummary().totalTurns > 0) {
        addCards();
    } else {
        m_layout->addWidget(emptyState(m_model.agyInstalled()));
    }
    m_layout->addWidget(footer());
}

// The waiting state has a title and a message, the other state just the message. The object name
// tells the two apart.
QWidget* AntigravityUsageView::emptyState(bool waiting)
{
    auto* empty = new QWidget(this);
    empty->setObjectName(waiting ? QStringLiteral("waitingState")
                                 : QStringLiteral("notDetectedState"));
    const QPalette& pal = palette();
    QVBoxLayout* layout = popover::emptyStateColumn(
        empty, waiting ? QStringLiteral("moon.zzz") : QStringLiteral("arrow.down.circle"),
        kit::tertiaryText(pal), devicePixelRatioF());
    if (waiting) {
        QLabel* title =
            kit::textLabel(QStringLiteral("Waiting for agy"), kit::captionFont(QFont::Medium),
                           pal.color(QPalette::WindowText), empty);
        title->setAlignment(Qt::AlignHCenter);
        layout->addWidget(title);
    }
    // While waiting, an error reported by the model replaces the hint to run agy.
    const QString message =
        waiting ? m_model.errorMessage().value_or(QStringLiteral("Run agy to refresh the quota."))
                : QStringLiteral("Install agy to see the quota.");
    QLabel* text = kit::textLabel(message, waiting ? kit::caption2Font() : kit::captionFont(),
                                  kit::secondaryText(pal), empty);
    text->setObjectName(QStringLiteral("message"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    return empty;
}

void AntigravityUsageView::addCards()
{
    // The builders are kept by the cards and can run after this function has returned, so they
    // hold a guarded pointer and yield null once the view is gone.
    const QPointer<AntigravityUsageView> self(this);
    // Adapts a function that takes the view and a parent to the form the stack expects. A pointer
    // to a member function fits too, since its object becomes the first argument, as with
    // modelQuotaCard.
    const auto content = [self](std::function<QWidget*(AntigravityUsageView&, QWidget*)> build) {
        return core::CardContent([self, build](QWidget* parent) -> QWidget* {
            return self ? build(*self, parent) : nullptr;
        });
    };
    const providers::antigravity::AntigravityActivitySummary summary = m_model.activitySummary();
    QList<core::PopoverCard> cards;
    for (const QString& id : cardIDs(m_model, hiddenCards())) {
        core::PopoverCard card;
        card.id = id;
        // Takes everything after the first dot, so a group id with dots of its own survives:
        // "quotaType.a.b" gives "a.b".
        const std::optional<std::pair<Group, Windows>> group =
            id.contains(u'.') ? groupWindow(id.section(u'.', 1)) : std::nullopt;
        // The builders capture this id rather than the group itself, so that they read the quota
        // state as it is when they run.
        const QString groupID = group ? group->first.id : QString();
        const QString name = group ? AgyTypes::shortName(group->first.name) : QString();
        if (id == kAgyModelQuota) {
            card.title = QStringLiteral("Model Quota");
            card.icon = QStringLiteral("chart.bar");
            card.content = content(&AntigravityUsageView::modelQuotaCard);
        } else if (id.startsWith(kWindowPrefix) || id.startsWith(kWeeklyPrefix)) {
            const bool weekly = id.startsWith(kWeeklyPrefix);
            // The group is present here, as cardIDs has just formed the id from the same quota
            // state. The window card carries the full group name, the weekly one the short name.
            card.title = weekly ? QStringLiteral("Weekly ") + name : group->first.name;
            card.icon = weekly ? QStringLiteral("calendar") : QStringLiteral("chart.bar");
            card.content = content([groupID, weekly](AntigravityUsageView& view, QWidget* parent) {
                return view.windowCard(groupID, weekly, parent);
            });
        } else if (id.startsWith(kUsualPrefix)) {
            card.title = name + QStringLiteral(" vs Usual");
            card.icon = QStringLiteral("arrow.left.arrow.right");
            card.content = content([groupID](AntigravityUsageView& view, QWidget* parent) {
                return view.usualCard(groupID, parent);
            });
        } else if (id.startsWith(kDailyPrefix)) {
            card.title = name + QStringLiteral(" Daily Usage");
            card.icon = QStringLiteral("chart.bar.fill");
            card.content = content([groupID](AntigravityUsageView& view, QWidget* parent) {
                return view.dailyCard(groupID, parent);
            });
        } else {
            // The ids left over are the activity cards and Model Usage, which share one lookup for
            // title and icon and one builder chosen by id.
            const antigravity::ActivityCard activity = antigravity::activityCard(id);
            card.title = activity.title;
            card.icon = activity.icon;
            card.content = content([id](AntigravityUsageView& view, QWidget* parent) {
                return antigravity::activityCardContent(id, view.m_model, view.m_preferences,
                                                        parent);
            });
            // Model Usage is the one card here with a switch of its own, kept in the view model.
            // Both callbacks can outlive the model, so the getter then reports off and the setter
            // does nothing.
            if (id == kAgyModelUsage) {
                QPointer<AntigravityUsageViewModel> model(&m_model);
                card.ownSwitch =
                    core::CardSwitch{[model] { return model && model->showModelDetails(); },
                                     [model](bool on) {
                                         if (model) {
                                             model->setShowModelDetails(on);
                                         }
                                     }};
            }
        }
        cards.append(card);
    }
    // The stack also receives the cards the stored layout hides, because cardIDs lists them.
    m_layout->addWidget(new popover::PopoverCardStack(core::ToolID::Antigravity, cards,
                                                      m_preferences, m_place, this));
}

QWidget* AntigravityUsageView::modelQuotaCard(QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    panel->setObjectName(kAgyModelQuota);
    // modelQuotaContent needs a row, so this test must stay ahead of the call. The other two
    // branches serve the case where the cards are up because of activity alone.
    if (!m_model.quotaState().modelQuotas.isEmpty()) {
        panel->contentLayout()->addWidget(
            new kit::UsageCard(modelQuotaContent(m_model), m_preferences, panel));
    } else if (m_model.agyInstalled()) {
        panel->contentLayout()->addWidget(liveLimitsRow(panel));
    } else {
        QLabel* install = kit::textLabel(QStringLiteral("Install agy to see the quota."),
                                         kit::captionFont(), kit::secondaryText(palette()), panel);
        install->setObjectName(QStringLiteral("installHint"));
        panel->contentLayout()->addWidget(install);
    }
    return panel;
}

// Takes the gauge's place when agy is installed but no quota row is there: the model's status text
// and a button to ask for the limits again.
QWidget* AntigravityUsageView::liveLimitsRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("liveUsageLimits"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* gauge = new system::SymbolView(QStringLiteral("gauge.with.dots.needle.33percent"), 12,
                                         system::SymbolTint::Primary, row);
    gauge->setColor(kAgyOrange);
    layout->addWidget(gauge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    const QPalette& pal = palette();
    texts->addWidget(kit::textLabel(QStringLiteral("Live Usage Limits"),
                                    kit::captionFont(QFont::DemiBold),
                                    pal.color(QPalette::WindowText), row));
    QLabel* status = kit::textLabel(m_model.quotaStatusText(), kit::caption2Font(),
                                    kit::secondaryText(pal), row);
    status->setObjectName(QStringLiteral("quotaStatus"));
    status->setWordWrap(true);
    texts->addWidget(status);
    // The stretch gives the texts all the spare width, which keeps the button at the far edge.
    layout->addLayout(texts, 1);
    auto* refresh = new system::SymbolButton(QStringLiteral("arrow.clockwise"), 12,
                                             system::SymbolTint::Secondary, row);
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setToolTip(QStringLiteral("Refresh Antigravity limits"));
    QPointer<AntigravityUsageViewModel> model(&m_model);
    // The connection is bound to the row and ends with it; the guarded pointer covers the model.
    connect(refresh, &QPushButton::clicked, row, [model] {
        if (model) {
            model->refreshShowingProgress(); // runs on by itself
        }
    });
    layout->addWidget(refresh, 0, Qt::AlignTop);
    return row;
}

QWidget* AntigravityUsageView::windowCard(const QString& groupID, bool weekly, QWidget* parent)
{
    const std::optional<std::pair<Group, Windows>> group = groupWindow(groupID);
    // Returns null if the group has vanished since the card was listed, or if its week row has,
    // which weeklyCardContent would dereference.
    if (!group || (weekly && !group->second.week)) {
        return nullptr;
    }
    auto* panel = new kit::CardPanel(QString(), parent);
    // The object name is the card's id, put together from the same prefixes as in cardIDs.
    panel->setObjectName((weekly ? kWeeklyPrefix : kWindowPrefix) + groupID);
    if (weekly) {
        panel->contentLayout()->addWidget(new kit::UsageCard(
            weeklyCardContent(m_model, group->first, group->second, showForecast()), m_preferences,
            panel));
        return panel;
    }
    const auto [content, toolTip] =
        windowCardContent(m_model, group->first, group->second, showForecast());
    panel->contentLayout()->addWidget(new kit::UsageCard(content, m_preferences, panel));
    panel->setToolTip(toolTip);
    return panel;
}

QWidget* AntigravityUsageView::usualCard(const QString& groupID, QWidget* parent)
{
    const std::optional<std::pair<Group, Windows>> group = groupWindow(groupID);
    if (!group) {
        return nullptr;
    }
    // Either part may be missing. Without a comparison the card gets a default one, and without a
    // pace it gets no chart.
    auto [usual, pace] = m_model.usualComparison(group->first);
    std::optional<forecast::UsualCard::Pace> chart;
    if (pace) {
        chart = forecast::UsualCard::Pace{pace->history, pace->windowLabel};
    }
    auto* card = new forecast::UsualCard(
        usual.value_or(quillmere::forecast::UsageVsUsual{}), std::move(chart), kAgyGreen,
        AgyTypes::shortName(group->first.name), m_preferences, m_model.now(), parent);
    card->setObjectName(kUsualPrefix + groupID);
    return card;
}

QWidget* AntigravityUsageView::dailyCard(const QString& groupID, QWidget* parent)
{
    const std::optional<std::pair<Group, Windows>> group = groupWindow(groupID);
    if (!group) {
        return nullptr;
    }
    // The history can be gone by the time the builder runs, although it was there when the card
    // was listed; the card is then left out.
    const auto history = m_model.typeDailyHistories().constFind(
        AgyTypes::historyKey(groupID, group->second.daily.windowSeconds));
    if (history == m_model.typeDailyHistories().constEnd()) {
        return nullptr;
    }
    QWidget* panel = kit::dailyUsagePanel(
        m_preferences, m_model.clock(), *history, kAgyGreen,
        AgyTypes::shortName(group->first.name) + QStringLiteral(" Daily Usage"), parent);
    panel->setObjectName(kDailyPrefix + groupID);
    return panel;
}

QWidget* AntigravityUsageView::footer()
{
    // The times are those of this moment; they stay current because a change of the model rebuilds
    // the view and with it the footer.
    popover::RefreshStatus status;
    status.lastUpdated = m_model.lastUpdated();
    status.nextRefreshAt = m_model.nextRefreshAt();
    status.lastActivityAt = m_model.activitySummary().lastActivityAt;
    QPointer<AntigravityUsageViewModel> model(&m_model);
    // The footer asks for the present time through this callback, which returns a default instant
    // once the model is gone.
    return new popover::RefreshStatusFooter(
        std::move(status), [model] { return model ? model->now() : base::Instant(); }, this);
}

} // namespace quillmere::ui
