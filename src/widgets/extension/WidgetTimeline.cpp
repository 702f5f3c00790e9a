/*
 * Turns a payload and a widget's configuration into dated entries and decides whether each shows
 * content or a message. WidgetTimeline::make() builds one entry and copies it to later dates; the
 * copies share one constant payload, which must not be null, and differ only in `date`. An entry
 * resolves its choice to a tool key and looks up the record, dashboard or curve under that key.
 * entryMessage() tests staleness first, then asks a function for the kind, which answers with
 * nothing when there is something to draw.
 */
#include "widgets/extension/WidgetTimeline.h"

#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetAccount.h"
#include "widgets/extension/WidgetTexts.h"

namespace quillmere::widgets::extension {

namespace {

using ReadStatus = WidgetStore::ReadStatus;

// Seconds. isStale() and the timeline both use it, so the date planned for the stale entry and the
// test applied to it must keep sharing this value.
constexpr double kStaleAfter = 1800.0;
// Seconds until the next reload: ten minutes with fresh readings, two minutes when they are
// undated, empty or stale, so new data is picked up sooner.
constexpr double kFreshReload = 600.0;
constexpr double kShortReload = 120.0;
// The id isHighest() takes as the choice that follows the ranking instead of naming a tool.
constexpr QLatin1StringView kHighest{"highest"};

// The messages hold a title, a subtitle and a symbol name, in that order.
const WidgetMessage kStale{QStringLiteral("Open Quillmere"),
                           QStringLiteral("Usage updates while the app is running."),
                           QStringLiteral("arrow.clockwise.circle")};
const WidgetMessage kNoProviders{
    QStringLiteral("No providers connected"),
    QStringLiteral("Connect a provider in Quillmere and this fills in."), QStringLiteral("link")};
const WidgetMessage kAllHidden{QStringLiteral("All providers hidden"),
                               QStringLiteral("Turn one back on in Settings, Providers."),
                               QStringLiteral("eye.slash")};

// Meant for a choice made by name, since the subtitle offers picking another one.
WidgetMessage turnedOff(const QString& label)
{
    return WidgetMessage{
        label + QStringLiteral(" is turned off"),
        QStringLiteral("Re-enable it in Settings, or pick another in Edit Widget."),
        QStringLiteral("eye.slash")};
}

WidgetMessage waitingMessage(const QString& title, const QString& subtitle)
{
    return WidgetMessage{title, subtitle, QStringLiteral("clock.arrow.circlepath")};
}

// The callers ask this only after finding nothing to draw, so a failed read does not hide content
// that is there. NoContainer and Unreadable share one text; DecodeFailed has its own because an
// update may help there.
std::optional<WidgetMessage> readFailure(ReadStatus status)
{
    switch (status) {
    case ReadStatus::Ok:
        return std::nullopt;
    case ReadStatus::Missing:
        return WidgetMessage{QStringLiteral("Waiting for Quillmere"),
                             QStringLiteral("Open the app once and this fills in automatically."),
                             QStringLiteral("arrow.clockwise.circle")};
    case ReadStatus::DecodeFailed:
        return WidgetMessage{
            QStringLiteral("Widget data unreadable"),
            QStringLiteral("Update Quillmere, or use Repair in Settings, Widgets."),
            QStringLiteral("exclamationmark.triangle")};
    case ReadStatus::NoContainer:
    case ReadStatus::Unreadable:
        return WidgetMessage{
            QStringLiteral("Can't read widget data"),
            QStringLiteral("Open Quillmere, then Settings, Widgets, and use Repair."),
            QStringLiteral("exclamationmark.triangle")};
    }
    return std::nullopt;
}

bool isHighest(const WidgetToolChoice& choice)
{
    return choice.id == kHighest;
}

// `key` is a record's id(), which can be narrower than its toolID: one provider may have several
// records, each enabled on its own.
bool isEnabled(const WidgetPayload& payload, const QString& key)
{
    return payload.enabledToolIDs.contains(key);
}

// Whether the chosen provider has records and none of them is enabled.
bool isProviderTurnedOff(const WidgetEntry& entry)
{
    if (entry.provider.id == WidgetProviderChoice::all().id) {
        return false;
    }
    bool hasRecords = false;
    for (const WidgetToolSnapshot& snapshot : entry.payload->tools) {
        // Records are grouped by toolID but checked by id(). Two records of one provider, both
        // disabled, give true; a single enabled one gives false. Without records the answer is
        // false as well, so the widget says there are no accounts yet rather than that the
        // provider is turned off.
        if (snapshot.toolID == entry.provider.id) {
            hasRecords = true;
            if (isEnabled(*entry.payload, snapshot.id())) {
                return false;
            }
        }
    }
    return hasRecords;
}

// An absent filter stands for all providers, both for the board and for the wording in
// accountsLimitMessage().
std::optional<QString> providerFilter(const WidgetEntry& entry)
{
    if (entry.provider.id == WidgetProviderChoice::all().id) {
        return std::nullopt;
    }
    return entry.provider.id;
}

// Both the message and resolvedToolID() take their rows from here, so they agree on whether the
// board is empty. It is computed for the entry's own date, which lets a later entry of the same
// timeline have a different board.
LimitBoard boardOf(const WidgetEntry& entry)
{
    return LimitBoard::make(*entry.payload, providerFilter(entry), entry.limit, entry.order,
                            entry.date);
}

// The shared order: turned off (where the widget has such a row), no records, the widget's own
// waiting row, all hidden.
WidgetMessage okMessage(const WidgetPayload& payload, const std::optional<WidgetMessage>& off,
                        const WidgetMessage& waiting)
{
    // Being turned off goes first because it is the most specific reason: with every tool disabled
    // and one chosen by name, the text names that tool instead of saying that all are hidden.
    if (off) {
        return *off;
    }
    if (payload.tools.isEmpty()) {
        return kNoProviders;
    }
    // Records exist at this point, so an empty set of enabled ids means the user hid them all.
    return payload.enabledToolIDs.isEmpty() ? kAllHidden : waiting;
}

// A tool chosen by name that the user has since turned off, records or not.
std::optional<WidgetMessage> chosenTurnedOff(const WidgetEntry& entry)
{
    // The "highest" choice names no tool, so it cannot be turned off itself.
    if (isHighest(entry.chosen) || isEnabled(*entry.payload, entry.chosen.id)) {
        return std::nullopt;
    }
    return turnedOff(entry.chosen.compactLabel);
}

std::optional<WidgetMessage> accountsLimitMessage(const WidgetEntry& entry)
{
    // Rows come before the read status: a board that has any is drawn whatever the status says.
    if (!boardOf(entry).rows.isEmpty()) {
        return std::nullopt;
    }
    if (const std::optional<WidgetMessage> failure = readFailure(entry.readStatus)) {
        return failure;
    }
    // The wording depends on whether a provider was picked: one text speaks of limits in general,
    // the other names the provider to connect.
    const bool all = !providerFilter(entry);
    const QString& label = entry.provider.label;
    const WidgetMessage waiting =
        all ? waitingMessage(
                  QStringLiteral("No limits yet"),
                  QStringLiteral("Connect a provider with a usage limit and this fills in."))
            : waitingMessage(QStringLiteral("No ") + label + QStringLiteral(" accounts yet"),
                             QStringLiteral("Connect ") + label +
                                 QStringLiteral(" in Quillmere and this fills in."));
    const std::optional<WidgetMessage> off =
        isProviderTurnedOff(entry) ? std::optional(turnedOff(label)) : std::nullopt;
    return okMessage(*entry.payload, off, waiting);
}

std::optional<WidgetMessage> dashboardMessage(const WidgetEntry& entry)
{
    const std::optional<WidgetDashboard> dashboard = entry.dashboard();
    // Either of two things is enough to draw: a dashboard with at least one card, or a connected
    // record. A dashboard without cards therefore still shows when its record is connected.
    if (dashboard && !dashboard->cards.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<WidgetToolSnapshot> snapshot = entry.snapshot();
    if (snapshot && snapshot->isConnected) {
        return std::nullopt;
    }
    if (const std::optional<WidgetMessage> failure = readFailure(entry.readStatus)) {
        return failure;
    }
    // The dashboard asks only whether the choice is enabled, records or not.
    return okMessage(*entry.payload, chosenTurnedOff(entry),
                     waitingMessage(QStringLiteral("Waiting for first reading"),
                                    QStringLiteral("Quillmere is connected and will fill this in "
                                                   "shortly.")));
}

std::optional<WidgetMessage> focusMessage(const WidgetEntry& entry)
{
    // Any record will do here, connected or not, unlike on the dashboard. snapshot() has already
    // left out a named tool that is disabled, so that case goes on to the turned-off message
    // below.
    if (entry.snapshot()) {
        return std::nullopt;
    }
    if (const std::optional<WidgetMessage> failure = readFailure(entry.readStatus)) {
        return failure;
    }
    const bool highest = isHighest(entry.chosen);
    const std::optional<WidgetMessage> off = chosenTurnedOff(entry);
    const WidgetMessage waiting =
        highest ? waitingMessage(QStringLiteral("No tool data yet"),
                                 QStringLiteral("Open Quillmere to connect a tool."))
                : waitingMessage(entry.chosen.compactLabel + QStringLiteral(" not connected"),
                                 QStringLiteral("Open Quillmere, or pick another tool."));
    return okMessage(*entry.payload, off, waiting);
}

std::optional<WidgetMessage> sparklineMessage(const WidgetEntry& entry)
{
    // The curve alone decides. A tool with a record but no points still gets a message.
    if (!entry.sparklinePoints().isEmpty()) {
        return std::nullopt;
    }
    if (const std::optional<WidgetMessage> failure = readFailure(entry.readStatus)) {
        return failure;
    }
    const bool highest = isHighest(entry.chosen);
    const std::optional<WidgetMessage> off = chosenTurnedOff(entry);
    const QString title = highest ? QStringLiteral("No history yet")
                                  : QStringLiteral("No ") + entry.chosen.compactLabel +
                                        QStringLiteral(" history yet");
    return okMessage(
        *entry.payload, off,
        waitingMessage(title, QStringLiteral("A few minutes of usage and the curve will draw.")));
}

std::optional<WidgetMessage> accountsMessage(const WidgetEntry& entry)
{
    if (!WidgetAccount::accounts(*entry.payload).isEmpty()) {
        return std::nullopt;
    }
    if (const std::optional<WidgetMessage> failure = readFailure(entry.readStatus)) {
        return failure;
    }
    // This widget has no choice to be turned off, so that step of the shared order is passed as
    // absent.
    return okMessage(*entry.payload, std::nullopt,
                     waitingMessage(QStringLiteral("No accounts yet"),
                                    QStringLiteral("Connect a provider in Quillmere and this "
                                                   "fills in.")));
}

// The key a choice of the dashboard or sparkline widget names: the resolver's for "highest",
// else the choice when it is enabled.
std::optional<QString> chosenKey(const WidgetEntry& entry,
                                 std::optional<QString> (*highest)(const WidgetPayload&))
{
    // The ranking comes in as a function pointer because the two widgets rank differently, and it
    // runs only when the choice asks for it.
    if (isHighest(entry.chosen)) {
        return highest(*entry.payload);
    }
    if (isEnabled(*entry.payload, entry.chosen.id)) {
        return entry.chosen.id;
    }
    // A disabled choice resolves to no key at all, so the record, dashboard and curve looked up
    // from it are absent too, and link() falls back to opening the app.
    return std::nullopt;
}

std::optional<WidgetToolSnapshot> recordWithKey(const WidgetPayload& payload,
                                                const std::optional<QString>& key)
{
    // An absent key is accepted so that callers can pass an unresolved choice straight on.
    if (!key) {
        return std::nullopt;
    }
    for (const WidgetToolSnapshot& snapshot : payload.tools) {
        // The first record with the key is returned as a copy, independent of the payload's
        // lifetime.
        if (snapshot.id() == *key) {
            return snapshot;
        }
    }
    return std::nullopt;
}

} // namespace

// These names are stored with placed widgets and accepted by --render. Changing one makes the
// entries saved under the old name undecodable.
QString toRaw(WidgetKind kind)
{
    switch (kind) {
    case WidgetKind::Focus:
        return QStringLiteral("QuillmereFocus");
    case WidgetKind::Accounts:
        return QStringLiteral("QuillmereAccounts");
    case WidgetKind::AccountsLimit:
        return QStringLiteral("QuillmereAccountsByLimit");
    case WidgetKind::Sparkline:
        return QStringLiteral("QuillmereSparkline");
    case WidgetKind::Dashboard:
        return QStringLiteral("QuillmereDashboard");
    }
    return {};
}

std::optional<WidgetKind> widgetKindFromRaw(const QString& raw)
{
    // Searching the bundle keeps this the exact inverse of toRaw() for the kinds listed there; a
    // kind left out of the bundle is not recognised. The comparison is case-sensitive.
    for (const WidgetDescription& widget : widgetBundle()) {
        if (toRaw(widget.kind) == raw) {
            return widget.kind;
        }
    }
    return std::nullopt;
}

QString toRaw(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::Small:
        return QStringLiteral("small");
    case WidgetFamily::Medium:
        return QStringLiteral("medium");
    case WidgetFamily::Large:
        return QStringLiteral("large");
    case WidgetFamily::ExtraLarge:
        return QStringLiteral("extraLarge");
    }
    return {};
}

// The list below must name each family: one that is missing can be written by toRaw() but not read
// back, and placements using it would be dropped on load.
std::optional<WidgetFamily> widgetFamilyFromRaw(const QString& raw)
{
    for (const WidgetFamily family : {WidgetFamily::Small, WidgetFamily::Medium,
                                      WidgetFamily::Large, WidgetFamily::ExtraLarge}) {
        if (toRaw(family) == raw) {
            return family;
        }
    }
    return std::nullopt;
}

QSize familySize(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::Small:
        return {170, 170};
    case WidgetFamily::Medium:
        return {364, 170};
    case WidgetFamily::Large:
        return {364, 382};
    case WidgetFamily::ExtraLarge:
        return {768, 382};
    }
    // Reached only by a value outside the enumerators, which gets the small size.
    return {170, 170};
}

// The order is a rule: describe() uses a kind's numeric value as the index, so each description
// must stand at the position of its enumerator. The list lives as long as the process, so
// references into it may be kept. The families given here are also what the placement decoder and
// --render accept.
const QList<WidgetDescription>& widgetBundle()
{
    using F = WidgetFamily;
    // The descriptions say where this desktop's Edit Widget is: the system gives none here.
    static const QList<WidgetDescription> bundle{
        {WidgetKind::Focus,
         QStringLiteral("Tool Focus"),
         QStringLiteral("Big ring gauge for one tool. Right-click it on the desktop and choose "
                        "Edit Widget\u2026 to pick which, or Enhanced for session, weekly and "
                        "pacing."),
         {F::Small},
         QStringLiteral("focus")},
        {WidgetKind::Accounts,
         QStringLiteral("All Accounts"),
         QStringLiteral("Every account at a glance: session and weekly limits with pacing and "
                        "resets."),
         {F::Medium, F::Large, F::ExtraLarge},
         QStringLiteral("accounts")},
        {WidgetKind::AccountsLimit,
         QStringLiteral("Accounts by Limit"),
         QStringLiteral("Weekly or 5-hour room left on every account, most room first. "
                        "Right-click it on the desktop and choose Edit Widget\u2026 to pick a "
                        "provider."),
         {F::Medium, F::Large, F::ExtraLarge},
         QStringLiteral("accounts-limit")},
        {WidgetKind::Sparkline,
         QStringLiteral("Pace Sparkline"),
         QStringLiteral("Pace curve for one tool. Right-click it on the desktop and choose Edit "
                        "Widget\u2026 to pick which."),
         {F::Medium},
         QStringLiteral("sparkline")},
        {WidgetKind::Dashboard,
         QStringLiteral("Full Dashboard"),
         QStringLiteral("The whole usage breakdown for one tool, like the tray popover, "
                        "pinned to your desktop."),
         {F::Large, F::ExtraLarge},
         QStringLiteral("dashboard")},
    };
    return bundle;
}

const WidgetDescription& describe(WidgetKind kind)
{
    // Indexing avoids a search but has no answer for a kind without a description, so a new kind
    // needs its place in widgetBundle() first.
    return widgetBundle().at(static_cast<int>(kind));
}

// Each kind fills only the fields it uses; the others keep their defaults. The configuration is
// read against the payload, and a choice it does not yield becomes "highest" for a tool or all for
// a provider.
WidgetEntry WidgetEntry::make(WidgetKind kind, const QJsonObject& configuration,
                              std::shared_ptr<const WidgetPayload> payload, ReadStatus status,
                              base::Instant date)
{
    WidgetEntry entry;
    entry.kind = kind;
    entry.date = date;
    entry.readStatus = status;
    // The reference stays good when the pointer is moved into the entry at the end, because the
    // payload itself does not move. Reading through it also means a null pointer is not allowed.
    const WidgetPayload& read = *payload;
    switch (kind) {
    case WidgetKind::Focus: {
        const FocusWidgetIntent intent = FocusWidgetIntent::fromJson(configuration, read);
        entry.chosen = intent.tool.value_or(WidgetToolChoice::highest());
        entry.style = intent.style.value_or(WidgetDetailStyle::Classic);
        break;
    }
    case WidgetKind::Sparkline:
        entry.chosen = SparklineWidgetIntent::fromJson(configuration, read)
                           .tool.value_or(WidgetToolChoice::highest());
        break;
    case WidgetKind::Dashboard:
        entry.chosen = DashboardWidgetIntent::fromJson(configuration, read)
                           .tool.value_or(WidgetToolChoice::highest());
        break;
    case WidgetKind::AccountsLimit: {
        const AccountsLimitWidgetIntent intent =
            AccountsLimitWidgetIntent::fromJson(configuration, read);
        entry.provider = intent.provider.value_or(WidgetProviderChoice::all());
        entry.limit = intent.limit;
        entry.percent = intent.percent;
        entry.order = intent.order;
        break;
    }
    // This kind has no settings, so whatever configuration was passed is ignored.
    case WidgetKind::Accounts:
        break;
    }
    entry.payload = std::move(payload);
    return entry;
}

bool WidgetEntry::isStale() const
{
    // An undated payload is not stale, which leaves the read failure or the waiting text to
    // explain it. Age is measured from the entry's date, not from the clock, so an entry made
    // ahead of time can already be stale for its moment. Exactly 1800 s counts as stale.
    return payload->updatedAt > base::Instant::distantPast() &&
           date - payload->updatedAt >= kStaleAfter;
}

// The key the other accessors build on. For the account kinds it is that of the first account or
// the board's first row, and it is absent when there are none.
std::optional<QString> WidgetEntry::resolvedToolID() const
{
    switch (kind) {
    case WidgetKind::Focus:
        if (!isHighest(chosen)) {
            // Focus returns a named tool without asking whether it is enabled, unlike chosenKey().
            // The link and the title thus still refer to the chosen tool while snapshot()
            // withholds its record.
            return chosen.id;
        }
        if (const std::optional<WidgetToolSnapshot> top = highestSnapshot(*payload)) {
            return top->id();
        }
        return std::nullopt;
    case WidgetKind::Dashboard:
        return chosenKey(*this, &highestDashboardToolID);
    case WidgetKind::Sparkline:
        return chosenKey(*this, &highestSparklineToolID);
    case WidgetKind::Accounts: {
        const QList<WidgetAccount> accounts = WidgetAccount::accounts(*payload);
        return accounts.isEmpty() ? std::nullopt : std::optional(accounts.first().id());
    }
    case WidgetKind::AccountsLimit: {
        const LimitBoard board = boardOf(*this);
        return board.rows.isEmpty() ? std::nullopt : std::optional(board.rows.first().id());
    }
    }
    return std::nullopt;
}

QUrl WidgetEntry::link() const
{
    // A widget of many accounts has no single tool to open, so the key of its first row is not
    // used for the link.
    if (kind == WidgetKind::Accounts || kind == WidgetKind::AccountsLimit) {
        return openAppURL();
    }
    return toolURL(resolvedToolID());
}

std::optional<WidgetToolSnapshot> WidgetEntry::snapshot() const
{
    if (kind == WidgetKind::Focus) {
        // The ranking already yields the record, so there is no need to go through its key and
        // search again.
        if (isHighest(chosen)) {
            return highestSnapshot(*payload);
        }
        // A tool the user chose and later hid is not shown from its stale records.
        return isEnabled(*payload, chosen.id) ? recordWithKey(*payload, chosen.id) : std::nullopt;
    }
    // No check for being enabled is needed for the dashboard and sparkline here: chosenKey() has
    // made it for choices by name.
    return recordWithKey(*payload, resolvedToolID());
}

std::optional<WidgetDashboard> WidgetEntry::dashboard() const
{
    const std::optional<QString> key = resolvedToolID();
    // value() would give a default dashboard for an unknown key, so contains() is what tells an
    // absent one from an empty one.
    if (!key || !payload->dashboards.contains(*key)) {
        return std::nullopt;
    }
    return payload->dashboards.value(*key);
}

QString WidgetEntry::toolName() const
{
    // The record's own label is preferred; the name built from the key below serves only when no
    // record is found.
    if (const std::optional<WidgetToolSnapshot> record = snapshot()) {
        return record->compactLabel;
    }
    // Its own tool, not always "Claude": a Codex dashboard titled "Claude Usage" would be wrong.
    const QString tool = resolvedToolID().value_or(QString()).section(QLatin1Char(':'), 0, 0);
    // For the key "codex:work" the part before the colon is "codex", shown as "Codex". Without a
    // key the title is just "Usage".
    return tool.isEmpty() ? QStringLiteral("Usage") : tool.left(1).toUpper() + tool.mid(1);
}

QList<SparklinePoint> WidgetEntry::sparklinePoints() const
{
    const std::optional<QString> key = resolvedToolID();
    // A key without a curve gives an empty list, the same as no key; sparklineMessage() reads both
    // as no history.
    return key ? payload->sparklines.value(*key) : QList<SparklinePoint>{};
}

std::optional<WidgetMessage> entryMessage(const WidgetEntry& entry)
{
    // Staleness comes before the content: old readings are replaced by the hint to open the app
    // even when they could be drawn. An absent result means the widget draws its data.
    if (entry.isStale()) {
        return kStale;
    }
    switch (entry.kind) {
    case WidgetKind::Focus:
        return focusMessage(entry);
    case WidgetKind::Accounts:
        return accountsMessage(entry);
    case WidgetKind::AccountsLimit:
        return accountsLimitMessage(entry);
    case WidgetKind::Sparkline:
        return sparklineMessage(entry);
    case WidgetKind::Dashboard:
        return dashboardMessage(entry);
    }
    return std::nullopt;
}

// Dates run upwards, starting with `now`. Updated 10 minutes ago, an account widget gets entries
// at 0, 15 and 20 minutes, the last one stale; other kinds get 0 and 20. Updated 40 minutes ago,
// either gets one entry, stale from the start, and a reload after two minutes.
WidgetTimeline WidgetTimeline::make(WidgetKind kind, const QJsonObject& configuration,
                                    std::shared_ptr<const WidgetPayload> payload, ReadStatus status,
                                    base::Instant now)
{
    const base::Instant updatedAt = payload->updatedAt;
    // Without a date the stale time below has no meaning, so each use of it is guarded by this
    // flag.
    const bool dated = updatedAt > base::Instant::distantPast();
    const base::Instant staleAt = updatedAt + kStaleAfter;
    // A recent payload without any tools is not fresh: the shorter reload applies until there is
    // something to show.
    const bool fresh = dated && !payload->tools.isEmpty() && now - updatedAt < kStaleAfter;
    WidgetTimeline timeline;
    timeline.reloadAt = now + (fresh ? kFreshReload : kShortReload);
    const WidgetEntry first = WidgetEntry::make(kind, configuration, payload, status, now);
    timeline.entries.append(first);
    // Copies come from the local entry, not from the list's first element, because appending may
    // move the list's storage. Copying also spares reading the configuration again.
    const auto at = [&first](base::Instant date) {
        WidgetEntry entry = first;
        entry.date = date;
        return entry;
    };
    // The account kinds get steps in between because their content can change with the date alone,
    // as the board's does. An undated payload gets both steps, at 15 and 30 minutes.
    if (kind == WidgetKind::Accounts || kind == WidgetKind::AccountsLimit) {
        for (const double minutes : {15.0, 30.0}) {
            const base::Instant date = now + minutes * 60.0;
            // Equality stops the loop too, so the stale time is not entered twice, and no ordinary
            // step follows it.
            if (dated && date >= staleAt) {
                break;
            }
            timeline.entries.append(at(date));
        }
    }
    // When the stale time has passed, the first entry is already stale and nothing more needs
    // planning.
    if (dated && staleAt > now) {
        timeline.entries.append(at(staleAt));
    }
    return timeline;
}

} // namespace quillmere::widgets::extension
