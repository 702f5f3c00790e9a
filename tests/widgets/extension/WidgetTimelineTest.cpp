/*
 * Checks how a payload and its read status become a timeline, and which message, if any, an entry
 * shows instead of its content. One table pins the moments of the entries and the next reload, a
 * second one the choice of message for each kind, configuration and age. The single tests after
 * them cover the tool an entry resolves to, its link and title, and finally the list of widgets on
 * offer with their sizes and descriptions. Times are counted from the fixed kNow or from the
 * payload's own update, so the real clock plays no part.
 */
#include "widgets/extension/WidgetTimeline.h"

#include "support/TableTest.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::widgets::extension {
namespace {

using ReadStatus = WidgetStore::ReadStatus;

// Takes the payload by value: the table rows are const and get copied, while a temporary is moved
// straight into the shared object.
std::shared_ptr<const WidgetPayload> shared(WidgetPayload payload)
{
    return std::make_shared<const WidgetPayload>(std::move(payload));
}

// Its update time is the distant past, which marks a payload that was never written rather than
// one that is merely old.
WidgetPayload emptyPayload()
{
    return WidgetPayload::empty();
}

struct TimelineCase {
    const char* name;
    WidgetKind kind;
    WidgetPayload payload;
    ReadStatus status;
    QList<double> entriesAfter; // seconds after now
    // Also in seconds after now, and not tied to the last entry: the reload may come before
    // entries that are already placed.
    double reloadAfter;
};

class WidgetTimelineTest : public ::quillmere::testing::TableTest<TimelineCase> {};

TABLE_TEST_P(WidgetTimelineTest, PlacesEntriesAndTheReload)
{
    const TimelineCase& c = GetParam();
    const WidgetTimeline timeline =
        WidgetTimeline::make(c.kind, {}, shared(c.payload), c.status, kNow);
    // Turns the entry dates into offsets from kNow, so one comparison covers their number, their
    // order and their times.
    QList<double> after;
    for (const WidgetEntry& entry : timeline.entries) {
        after.append(entry.date - kNow);
    }
    EXPECT_EQ(after, c.entriesAfter);
    EXPECT_EQ(timeline.reloadAt - kNow, c.reloadAfter);
}

const WidgetToolSnapshot kClaude = record(QStringLiteral("claude"), std::nullopt, 40);

// The second entry kind is the moment the payload turns 1800 s old: at 600 s old it lies 1200 s
// ahead, at 1799 just 1, and at 1800 or more there is none. The two accounts kinds also get an
// entry every 900 s until then; at 900 s old both rules meet at 900 and give one entry. A payload
// dated 300 s ahead pushes the stale moment to 2100. The reload comes after 600 s for a good,
// fresh payload with tools, and after 120 s if it is stale, empty or unread.
const TimelineCase kTimelineCases[] = {
    {"AccountsTenMinutesOld",
     WidgetKind::Accounts,
     payloadOf({kClaude}, std::nullopt, 600),
     ReadStatus::Ok,
     {0, 900, 1200},
     600},
    {"AccountsFifteenMinutesOld",
     WidgetKind::Accounts,
     payloadOf({kClaude}, std::nullopt, 900),
     ReadStatus::Ok,
     {0, 900},
     600},
    {"AccountsFortyMinutesOld",
     WidgetKind::Accounts,
     payloadOf({kClaude}, std::nullopt, 2400),
     ReadStatus::Ok,
     {0},
     120},
    {"AccountsFailedRead",
     WidgetKind::Accounts,
     emptyPayload(),
     ReadStatus::Missing,
     {0, 900, 1800},
     120},
    {"AccountsClockSkew",
     WidgetKind::Accounts,
     payloadOf({kClaude}, std::nullopt, -300),
     ReadStatus::Ok,
     {0, 900, 1800, 2100},
     600},
    {"LimitFreshNoTools",
     WidgetKind::AccountsLimit,
     payloadOf({}, std::nullopt, 60),
     ReadStatus::Ok,
     {0, 900, 1740},
     120},
    {"DashboardDistantPast", WidgetKind::Dashboard, emptyPayload(), ReadStatus::Ok, {0}, 120},
    {"DashboardTenMinutesOld",
     WidgetKind::Dashboard,
     payloadOf({kClaude}, std::nullopt, 600),
     ReadStatus::Ok,
     {0, 1200},
     600},
    {"Focus25MinutesOld",
     WidgetKind::Focus,
     payloadOf({kClaude}, std::nullopt, 1500),
     ReadStatus::Ok,
     {0, 300},
     600},
    {"FocusExactly1800",
     WidgetKind::Focus,
     payloadOf({kClaude}, std::nullopt, 1800),
     ReadStatus::Ok,
     {0},
     120},
    {"Sparkline1799",
     WidgetKind::Sparkline,
     payloadOf({kClaude}, std::nullopt, 1799),
     ReadStatus::Ok,
     {0, 1},
     600},
    {"SparklineNoTools",
     WidgetKind::Sparkline,
     payloadOf({}, std::nullopt, 60),
     ReadStatus::Ok,
     {0, 1740},
     120},
};

INSTANTIATE_TABLE(Cases, WidgetTimelineTest, kTimelineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct MessageCase {
    const char* name;
    WidgetKind kind;
    WidgetPayload payload;
    ReadStatus status;
    // An empty object means that no tool or provider was chosen.
    QJsonObject configuration;
    // Negative for a payload stamped later than the entry. It has no effect on rows with the empty
    // payload, see the test body.
    double entryAge;              // the entry's date after the payload's update
    std::optional<QString> title; // absent when the content is drawn
};

class WidgetMessageTest : public ::quillmere::testing::TableTest<MessageCase> {};

TABLE_TEST_P(WidgetMessageTest, ChoosesContentOrOneMessage)
{
    const MessageCase& c = GetParam();
    // An age counted from the distant past would put the entry there as well, so a payload that
    // was never written is looked at from kNow instead.
    const base::Instant date = c.payload.updatedAt > base::Instant::distantPast()
                                   ? c.payload.updatedAt + c.entryAge
                                   : kNow;
    const WidgetEntry entry =
        WidgetEntry::make(c.kind, c.configuration, shared(c.payload), c.status, date);
    const std::optional<WidgetMessage> message = entryMessage(entry);
    // Both sides are optionals, so a message where content is expected fails just like a wrong
    // title.
    EXPECT_EQ(message ? std::optional(message->title) : std::nullopt, c.title);
}

// The choice as the Focus, Sparkline and Dashboard rows give it. The id may name one account, as
// in "claude:work".
QJsonObject tool(const char* id)
{
    return QJsonObject{{QStringLiteral("tool"), QString::fromUtf8(id)}};
}

// The AccountsLimit rows choose under this key instead of "tool", and name a provider rather than
// an account.
QJsonObject provider(const char* id)
{
    return QJsonObject{{QStringLiteral("provider"), QString::fromUtf8(id)}};
}

// This record and kCodex carry a weekly window, so the limit rows have something to show; the
// plain records made in the table stand for tools without one.
const WidgetToolSnapshot kWeekly =
    withWindows(record(QStringLiteral("claude"), std::nullopt, 40), {window("Week", 40, 3600.0)});
const WidgetToolSnapshot kCodex =
    withWindows(record(QStringLiteral("codex"), std::nullopt, 20), {window("Week", 20, 3600.0)});

// Works on its own copy and returns it, so calls can be nested around payloadOf(). The cards are
// default-made, as only their number matters here. With 0 the key is still inserted, which gives a
// dashboard without cards rather than no dashboard.
WidgetPayload withDashboard(WidgetPayload payload, const QString& key, int cards)
{
    WidgetDashboard dashboard;
    dashboard.cards.resize(cards);
    payload.dashboards.insert(key, dashboard);
    return payload;
}

// A failed read decides the message before the payload's age does: the empty payload is as old as
// can be, yet shows "Waiting for Quillmere". With a good read it counts as having no providers,
// not as stale. The second argument of payloadOf() lists the tools that are turned on; an empty
// list hides them all, an absent one hides none. A chosen tool outside the list is "turned off"
// even if it has a record, while one on the list without a record is "not connected".
const MessageCase kMessageCases[] = {
    {"Stale29m59sDrawsContent",
     WidgetKind::Accounts,
     payloadOf({kWeekly}),
     ReadStatus::Ok,
     {},
     1799,
     std::nullopt},
    {"Stale30mShowsOpenQuillmere",
     WidgetKind::Accounts,
     payloadOf({kWeekly}),
     ReadStatus::Ok,
     {},
     1800,
     QStringLiteral("Open Quillmere")},
    {"FuturePayloadNotStale",
     WidgetKind::Accounts,
     payloadOf({kWeekly}),
     ReadStatus::Ok,
     {},
     -4000,
     std::nullopt},
    {"MissingWaits",
     WidgetKind::Accounts,
     emptyPayload(),
     ReadStatus::Missing,
     {},
     0,
     QStringLiteral("Waiting for Quillmere")},
    {"NoContainer",
     WidgetKind::Accounts,
     emptyPayload(),
     ReadStatus::NoContainer,
     {},
     0,
     QStringLiteral("Can't read widget data")},
    {"Unreadable",
     WidgetKind::Focus,
     emptyPayload(),
     ReadStatus::Unreadable,
     {},
     0,
     QStringLiteral("Can't read widget data")},
    {"DecodeFailed",
     WidgetKind::Sparkline,
     emptyPayload(),
     ReadStatus::DecodeFailed,
     {},
     0,
     QStringLiteral("Widget data unreadable")},
    {"OkEmpty",
     WidgetKind::Accounts,
     emptyPayload(),
     ReadStatus::Ok,
     {},
     0,
     QStringLiteral("No providers connected")},
    {"AllHidden",
     WidgetKind::Accounts,
     payloadOf({kWeekly}, QList<QString>{}),
     ReadStatus::Ok,
     {},
     60,
     QStringLiteral("All providers hidden")},
    {"AccountsNothingYet",
     WidgetKind::Accounts,
     payloadOf({record(QStringLiteral("claude"), std::nullopt, 0, false)}),
     ReadStatus::Ok,
     {},
     60,
     QStringLiteral("No accounts yet")},
    {"LimitAllHidden",
     WidgetKind::AccountsLimit,
     payloadOf({kWeekly}, QList<QString>{}),
     ReadStatus::Ok,
     {},
     60,
     QStringLiteral("All providers hidden")},
    {"LimitProviderTurnedOff", WidgetKind::AccountsLimit,
     payloadOf({kWeekly, kCodex}, QList<QString>{QStringLiteral("claude")}), ReadStatus::Ok,
     provider("codex"), 60, QStringLiteral("Codex is turned off")},
    {"LimitProviderNeverConnected", WidgetKind::AccountsLimit, payloadOf({kWeekly}), ReadStatus::Ok,
     provider("cursor"), 60, QStringLiteral("No Cursor accounts yet")},
    {"LimitAllNothingYet",
     WidgetKind::AccountsLimit,
     payloadOf({[] {
         // Built in place because one field differs from the usual record: the tool is there, but
         // without a quota headline it has no limit to list.
         WidgetToolSnapshot s = record(QStringLiteral("openrouter"));
         s.hasQuotaHeadline = false;
         return s;
     }()}),
     ReadStatus::Ok,
     {},
     60,
     QStringLiteral("No limits yet")},
    {"FocusDisabledChoiceWithRecords", WidgetKind::Focus,
     payloadOf({kWeekly, kCodex}, QList<QString>{QStringLiteral("claude")}), ReadStatus::Ok,
     tool("codex"), 60, QStringLiteral("Codex is turned off")},
    {"FocusChoiceWithEmptyPayloadIsTurnedOff", WidgetKind::Focus, emptyPayload(), ReadStatus::Ok,
     tool("codex"), 0, QStringLiteral("Codex is turned off")},
    {"FocusHighestWithEmptyPayload",
     WidgetKind::Focus,
     emptyPayload(),
     ReadStatus::Ok,
     {},
     0,
     QStringLiteral("No providers connected")},
    {"FocusHighestFallsBackToDisconnected",
     WidgetKind::Focus,
     payloadOf({record(QStringLiteral("claude"), std::nullopt, 3, false)}),
     ReadStatus::Ok,
     {},
     60,
     std::nullopt},
    {"FocusChosenEnabledButNoRecord", WidgetKind::Focus,
     payloadOf({kWeekly}, QList<QString>{QStringLiteral("claude"), QStringLiteral("codex")}),
     ReadStatus::Ok, tool("codex"), 60, QStringLiteral("Codex not connected")},
    {"DashboardCardsDrawn",
     WidgetKind::Dashboard,
     withDashboard(payloadOf({kWeekly}), QStringLiteral("claude"), 2),
     ReadStatus::Ok,
     {},
     60,
     std::nullopt},
    {"DashboardNoCardsConnectedHeadline",
     WidgetKind::Dashboard,
     withDashboard(payloadOf({kWeekly}), QStringLiteral("claude"), 0),
     ReadStatus::Ok,
     {},
     60,
     std::nullopt},
    {"DashboardWaitingForFirstReading",
     WidgetKind::Dashboard,
     payloadOf({record(QStringLiteral("claude"), std::nullopt, 0, false)}),
     ReadStatus::Ok,
     {},
     60,
     QStringLiteral("Waiting for first reading")},
    {"DashboardTurnedOffEvenWithoutRecords", WidgetKind::Dashboard, emptyPayload(), ReadStatus::Ok,
     tool("claude:work"), 0, QStringLiteral("Claude is turned off")},
    {"SparklineHighestNoHistory",
     WidgetKind::Sparkline,
     payloadOf({kWeekly}),
     ReadStatus::Ok,
     {},
     60,
     QStringLiteral("No history yet")},
    {"SparklineChosenNoHistory", WidgetKind::Sparkline, payloadOf({kWeekly}), ReadStatus::Ok,
     tool("claude"), 60, QStringLiteral("No CL history yet")},
};

INSTANTIATE_TABLE(Cases, WidgetMessageTest, kMessageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The list turns on "claude" alone, and the account key "claude:work" is not covered by it. The
// entry loses its snapshot but keeps the key, so a click still leads to the chosen account.
TEST(WidgetEntryTest, FocusKeepsTheChosenKeyForItsLinkWhenDisabled)
{
    const WidgetEntry entry = WidgetEntry::make(
        WidgetKind::Focus, tool("claude:work"),
        shared(payloadOf({kWeekly, record(QStringLiteral("claude"), QStringLiteral("work"))},
                         QList<QString>{QStringLiteral("claude")})),
        ReadStatus::Ok, kNow);
    EXPECT_FALSE(entry.snapshot());
    EXPECT_EQ(entry.resolvedToolID(), QStringLiteral("claude:work"));
    EXPECT_EQ(entry.link().toString(), QStringLiteral("quillmere://tool/claude:work"));
}

// Unlike Focus, a Dashboard drops the key of a disabled choice, and the link falls back to the
// general one. The payload does hold a dashboard under that very key, so its absence from the
// entry comes from the list and not from missing data.
TEST(WidgetEntryTest, DashboardOfADisabledChoiceResolvesNothing)
{
    const WidgetEntry entry = WidgetEntry::make(
        WidgetKind::Dashboard, tool("claude:work"),
        shared(withDashboard(
            payloadOf({record(QStringLiteral("claude"), QStringLiteral("work"))}, QList<QString>{}),
            QStringLiteral("claude:work"), 1)),
        ReadStatus::Ok, kNow);
    EXPECT_FALSE(entry.resolvedToolID());
    EXPECT_FALSE(entry.dashboard());
    EXPECT_EQ(entry.link().toString(), QStringLiteral("quillmere://open"));
}

// Without a record the title has to come from the tool id, "codex" giving "Codex". The second
// entry shows the usual case, where the record's compact label is used.
TEST(WidgetEntryTest, ADashboardWithoutItsRecordIsTitledWithItsOwnTool)
{
    WidgetPayload payload = withDashboard(payloadOf({}, QList<QString>{QStringLiteral("codex")}),
                                          QStringLiteral("codex"), 1);
    const WidgetEntry entry = WidgetEntry::make(WidgetKind::Dashboard, tool("codex"),
                                                shared(payload), ReadStatus::Ok, kNow);
    EXPECT_EQ(entry.toolName(), QStringLiteral("Codex"));
    const WidgetEntry recorded = WidgetEntry::make(
        WidgetKind::Dashboard, tool("claude"), shared(payloadOf({kWeekly})), ReadStatus::Ok, kNow);
    EXPECT_EQ(recorded.toolName(), kWeekly.compactLabel);
}

// The two records share the tool key and differ only in their label, so the label tells which one
// was picked. Payload order decides.
TEST(WidgetEntryTest, TwoRecordsWithOneKeyShowTheFirst)
{
    WidgetToolSnapshot second = kWeekly;
    second.compactLabel = QStringLiteral("second");
    const WidgetEntry entry =
        WidgetEntry::make(WidgetKind::Focus, tool("claude"), shared(payloadOf({kWeekly, second})),
                          ReadStatus::Ok, kNow);
    EXPECT_EQ(entry.snapshot()->compactLabel, kWeekly.compactLabel);
}

// The widget shows several accounts at once, so the link names none of them. The reported id
// follows payload order: codex stands first here, though claude would lead in an alphabetical
// list.
TEST(WidgetEntryTest, AccountsLinkToTheAppAndReportTheFirstAccount)
{
    const WidgetEntry entry = WidgetEntry::make(
        WidgetKind::Accounts, {}, shared(payloadOf({kCodex, kWeekly})), ReadStatus::Ok, kNow);
    EXPECT_EQ(entry.resolvedToolID(), QStringLiteral("codex"));
    EXPECT_EQ(entry.link().toString(), QStringLiteral("quillmere://open"));
}

// Compares a whole list, so a widget added, removed or moved fails the test. The raw names need
// not match the enumerators: AccountsLimit is "QuillmereAccountsByLimit".
TEST(WidgetBundleTest, OffersFiveWidgetsInOrderWithTheirFamilies)
{
    QStringList kinds;
    for (const WidgetDescription& widget : widgetBundle()) {
        kinds.append(toRaw(widget.kind));
    }
    EXPECT_EQ(kinds, QStringList({"QuillmereFocus", "QuillmereAccounts", "QuillmereAccountsByLimit",
                                  "QuillmereSparkline", "QuillmereDashboard"}));
    EXPECT_EQ(describe(WidgetKind::Focus).families, QList<WidgetFamily>{WidgetFamily::Small});
    // The extra parentheses are needed: the preprocessor does not group by braces, so the comma
    // between the two families would otherwise split the macro's arguments. The one-family line
    // above has no such comma.
    EXPECT_EQ(describe(WidgetKind::Dashboard).families,
              (QList<WidgetFamily>{WidgetFamily::Large, WidgetFamily::ExtraLarge}));
    EXPECT_EQ(familySize(WidgetFamily::ExtraLarge), QSize(768, 382));
}

// The gallery names the place a placed widget's choices are made here: its own context menu.
TEST(WidgetBundleTest, DescriptionsSayWhereTheChoicesAreMade)
{
    // Shared by the three descriptions below, so they must agree on this wording to the letter,
    // including the single ellipsis character in place of three dots.
    const QString howTo =
        QStringLiteral("Right-click it on the desktop and choose Edit Widget\u2026");
    EXPECT_EQ(describe(WidgetKind::Focus).description,
              QStringLiteral("Big ring gauge for one tool. ") + howTo +
                  QStringLiteral(" to pick which, or Enhanced for session, weekly and pacing."));
    EXPECT_EQ(describe(WidgetKind::Sparkline).description,
              QStringLiteral("Pace curve for one tool. ") + howTo +
                  QStringLiteral(" to pick which."));
    EXPECT_EQ(describe(WidgetKind::AccountsLimit).description,
              QStringLiteral("Weekly or 5-hour room left on every account, most room first. ") +
                  howTo + QStringLiteral(" to pick a provider."));
    // Goes over every widget on offer, which also covers the Accounts and Dashboard descriptions
    // that are not spelled out above. The display name is printed on failure, since the loop alone
    // would not tell which one it was.
    for (const WidgetDescription& widget : widgetBundle()) {
        EXPECT_FALSE(widget.description.contains(QStringLiteral("in Edit Widget")))
            << widget.displayName.toStdString();
    }
}

} // namespace
} // namespace quillmere::widgets::extension
