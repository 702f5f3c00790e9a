#include "agents/ToolServer.h"
#include "app/ClaudeToolContent.h"
#include "app/CodexToolContent.h"
#include "app/CursorToolContent.h"
#include "app/GeminiToolContent.h"
#include "app/TrayMenu.h"
#include "core/ProviderUsageViewModel.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/common/GeminiModelQuota.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/gemini/GeminiTestFiles.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "providers/zai/ZaiAccountMemory.h"
#include "providers/zai/ZaiService.h"
#include "services/AppUpdater.h"
#include "support/TableTest.h"
#include "ui/kit/UsageCard.h"
#include "ui/menubar/NotchIslandView.h"
#include "ui/popover/PopoverContentView.h"
#include "widgets/extension/DrawnTexts.h"
#include "widgets/publisher/OwnToolsFixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

// One set of readings, read at one instant by every surface the user sees: the popover, the
// tray's tool tip, the island, the widget payload, every widget kind and the tool server.

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;
namespace replies = quillmere::testing::replies;

// Every reset falls 20 s short of a whole minute, so a countdown that rounds reads a minute
// (or an hour, or a day) more than one that cuts; every percent has a fraction for the same
// reason.
constexpr double kShort = 20;
constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;

std::string milliseconds(double secondsFromStart)
{
    return std::to_string(static_cast<qint64>((kStart + secondsFromStart).secondsSince1970) * 1000);
}

class EverySurfaceTest : public OwnToolsFixture {
protected:
    EverySurfaceTest()
    {
        AppViewModelFixture::m_clock.setNow(kStart);
        providers::zai::ZaiAccountMemory::resetForTests();
        app::installClaudeToolContent();
        app::installCodexToolContent();
        app::installCursorToolContent();
        app::installGeminiToolContent();
        m_cursorWeb = m_host.base();
        useCursorViewModel(m_cursorStore);
        const auto cursor = m_makeProvider;
        m_makeProvider = [this, cursor](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            switch (tool) {
            case ToolID::Claude:
                return makeClaude();
            case ToolID::Codex:
                return makeCodex();
            case ToolID::Cursor:
                return cursor(tool);
            case ToolID::Gemini:
                return makeGemini();
            case ToolID::Zai:
                return makeZai();
            default:
                return nullptr;
            }
        };
        planCursor();
        planGemini();
        planZai();
        const QList<ToolID> tools{ToolID::Claude, ToolID::Codex, ToolID::Cursor, ToolID::Gemini,
                                  ToolID::Zai};
        model().setEnabledToolIDs(QSet<ToolID>(tools.cbegin(), tools.cend()));
        model().setMenuBarEnabledToolIDs(QSet<ToolID>(tools.cbegin(), tools.cend()));
        model().setToolOrder(tools);
        readAll();
    }
    ~EverySurfaceTest() override { providers::zai::ZaiAccountMemory::resetForTests(); }

    // Cursor: $12.30 spent of the $20 included, the cycle ending in 19d 23h 59m 40s.
    void planCursor()
    {
        m_home.write(
            QStringLiteral(".cursor/auth.json"),
            R"({"accessToken":")" +
                quillmere::testing::cursorTokenFor(QStringLiteral("auth0|user_7")).toUtf8() +
                R"("})");
        m_host.answer("/api/auth/stripe", replies::json(R"({"membershipType":"pro"})"));
        m_host.answer("/api/dashboard/get-current-period-usage",
                      replies::json(R"({"billingCycleStart":")" + milliseconds(-10 * kDay) +
                                    R"(","billingCycleEnd":")" + milliseconds(20 * kDay - kShort) +
                                    R"(","planUsage":{"totalSpend":1230,"limit":2000,)"
                                    R"("remaining":770}})"));
    }

    // Gemini: used a minute ago; 2.5 Pro at 61.5 %, Flash at 15.2 %, both resetting in 7h 19m
    // 40s.
    void planGemini()
    {
        const QByteArray at = (kStart - kMinute).toIso8601().toUtf8();
        EXPECT_TRUE(quillmere::testing::writeGeminiFile(
            m_home.file(QStringLiteral(".gemini/tmp/p/chats/session-1.json")),
            R"({"startTime":")" + at +
                R"(","messages":[{"type":"gemini",)"
                R"("model":"gemini-2.5-pro","timestamp":")" +
                at +
                R"(",)"
                R"("tokens":{"input":1000,"output":10,"cached":0,"thoughts":0,"tool":0,)"
                R"("total":1010}}]})",
            kStart - kMinute));
        QList<providers::GeminiModelQuota> rows;
        for (const auto& [model, used] :
             {std::pair{"gemini-2.5-pro", 61.5}, std::pair{"gemini-2.5-flash", 15.2}}) {
            providers::GeminiModelQuota row;
            row.modelId = QString::fromLatin1(model);
            row.usedPercent = used;
            row.remainingPercent = 100 - used;
            row.resetTime = kStart + 7 * kHour + 20 * kMinute - kShort;
            rows.append(row);
        }
        core::cache::writeCacheFile(*providers::GeminiQuotaState{1, rows, {}, {}}.toJson(),
                                    QStringLiteral("gemini-quota"));
    }

    // Z.ai: "Personal" at 61.5 % of its five hours (2h 9m 40s left) and 23.4 % of its week
    // (3d 4h 59m 40s left); "Work" at 30.6 % (4h 9m 40s) and 12.2 % (5d 0h 59m 40s).
    void planZai()
    {
        const auto quota = [](double session, double sessionReset, double week, double weekReset) {
            return replies::json(
                R"({"code":200,"msg":"ok","success":true,"data":{"limits":[)"
                R"({"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":)" +
                std::to_string(session) + R"(,"nextResetTime":)" + milliseconds(sessionReset) +
                R"(},{"type":"TOKENS_LIMIT","unit":6,"number":1,"percentage":)" +
                std::to_string(week) + R"(,"nextResetTime":)" + milliseconds(weekReset) + "}]}}");
        };
        m_host.answer(
            "/api/monitor/usage/quota/limit",
            quota(61.5, 2 * kHour + 10 * kMinute - kShort, 23.4, 3 * kDay + 5 * kHour - kShort),
            "Bearer key-personal");
        m_host.answer(
            "/api/monitor/usage/quota/limit",
            quota(30.6, 4 * kHour + 10 * kMinute - kShort, 12.2, 5 * kDay + kHour - kShort),
            "Bearer key-work");
    }

    std::unique_ptr<core::ToolProvider> makeGemini()
    {
        providers::gemini::GeminiUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.home = m_home.path();
        auto gemini = std::make_unique<providers::gemini::GeminiUsageViewModel>(environment);
        m_gemini = gemini.get();
        return gemini;
    }

    std::unique_ptr<core::ToolProvider> makeZai()
    {
        providers::zai::ZaiHosts hosts;
        hosts.api = m_host.base();
        const QList<providers::keys::ProviderKeyAccount> accounts{
            {QStringLiteral("A"), QStringLiteral("Personal"), QStringLiteral("key-personal")},
            {QStringLiteral("B"), QStringLiteral("Work"), QStringLiteral("key-work")}};
        core::ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        return std::make_unique<core::ProviderUsageViewModel>(
            ToolID::Zai,
            std::make_shared<providers::zai::ZaiService>(m_clock, hosts, nullptr, accounts),
            std::nullopt, QList<int>{}, environment);
    }

    // Claude at 42.6 % of its five hours (1h 59m 40s left) and 17.4 % of its week (4d 23h 59m
    // 40s); Codex at 37.5 % (2h 29m 40s) and 11.4 % (3d 3h 59m 40s).
    void readAll()
    {
        showClaude(
            QJsonObject{{QStringLiteral("five_hour"), claudeWindow(42.6, 2 * kHour - kShort)},
                        {QStringLiteral("seven_day"), claudeWindow(17.4, 5 * kDay - kShort)}});
        m_webLimits.primary = providers::codex::codexVMWindow(37.5, 300, 2.5 * kHour - kShort);
        m_webLimits.secondary =
            providers::codex::codexVMWindow(11.4, 10080, 3 * kDay + 4 * kHour - kShort);
        providers::codex::CodexWebCredentials credentials;
        credentials.accessToken = providers::codex::codexVMToken(QStringLiteral("acct-1"));
        credentials.refreshToken = QStringLiteral("refresh");
        QCoro::waitFor(m_codexKeychain.saveCredentials(credentials));
        QCoro::waitFor(m_codex->fetchWebRateLimits());
        QCoro::waitFor(model().cursorVM()->refresh());
        m_gemini->loadCaches();
        QCoro::waitFor(m_gemini->refresh());
        QCoro::waitFor(model().provider(ToolID::Zai)->refresh());
        publisher().start(model());
        publisher().publish(true);
    }

    void showClaude(const QJsonObject& json)
    {
        m_claude->setUsageLimits(
            providers::claude::UsageLimits::decode(QJsonDocument(json).toJson()));
    }

    static QJsonObject claudeWindow(double utilization, double resetIn)
    {
        return {{QStringLiteral("utilization"), utilization},
                {QStringLiteral("resets_at"), (kStart + resetIn).toIso8601()}};
    }

    static providers::codex::CodexRateLimits
    codexLimits(providers::codex::CodexRateLimitWindow primary,
                providers::codex::CodexRateLimitWindow secondary)
    {
        providers::codex::CodexRateLimits limits;
        limits.primary = primary;
        limits.secondary = secondary;
        return limits;
    }

    // What the popover writes for `tool`: its labels, and the percent and reset line its cards
    // draw.
    QStringList popoverTexts(ToolID tool)
    {
        model().setSelectedToolID(tool);
        ui::popover::PopoverContentView popover(model(), services::AppUpdater::shared(),
                                                m_preferences, m_clock);
        popover.rebuild();
        QStringList texts;
        for (const QLabel* label : popover.findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                texts.append(label->text());
            }
        }
        for (const ui::kit::UsageCard* card : popover.findChildren<ui::kit::UsageCard*>()) {
            const ui::kit::UsageCardFigures figures = card->figures();
            texts.append(figures.percentReadout);
            QString reset;
            for (const ui::kit::UsageCardRun& run : figures.resetLine) {
                reset += run.text;
            }
            texts.append(reset);
        }
        return texts;
    }

    // The tool server's answer to get_limits over the payload the publisher wrote.
    QJsonObject limits() const
    {
        const WidgetPayload payload = m_lastPayload;
        const agents::ToolServerContext context{[] { return kStart; },
                                                [payload](WidgetPayload& read) {
                                                    read = payload;
                                                    return agents::PayloadRead::read;
                                                },
                                                QStringLiteral("Quillmere for Linux test"),
                                                QStringLiteral("test")};
        const std::optional<QByteArray> reply = agents::handleToolServerLine(
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_limits",)"
            R"("arguments":{}}})",
            context);
        return QJsonDocument::fromJson(reply.value_or(QByteArray()))
            .object()
            .value(QLatin1StringView("result"))
            .toObject()
            .value(QLatin1StringView("structuredContent"))
            .toObject();
    }

    quillmere::testing::ReplyHost m_host;
    providers::cursor::CursorAccountStore m_cursorStore{m_preferences};
    providers::gemini::GeminiUsageViewModel* m_gemini = nullptr;
};

// One window as every surface should write it at kStart, worked out by hand.
struct WindowCase {
    const char* name;
    ToolID tool;
    const char* account; // the tool server's account id; none where it leaves the window out
    const char* window;  // the tool server's window id
    double used;
    const char* percent;   // the percent, cut to a whole number
    const char* rounded;   // what rounding would write instead: no surface may
    const char* countdown; // the time to the reset, cut to its two largest units
    bool resetInToolServer;
};

const WindowCase kWindowCases[] = {
    {"ClaudeSession", ToolID::Claude, "claude", "session", 42.6, "42%", "43%", "1h 59m", true},
    {"ClaudeWeek", ToolID::Claude, "claude", "weekly", 17.4, "17%", "18%", "4d 23h", true},
    {"CodexSession", ToolID::Codex, "codex", "session", 37.5, "37%", "38%", "2h 29m", true},
    {"CodexWeek", ToolID::Codex, "codex", "weekly", 11.4, "11%", "12%", "3d 3h", true},
    // Cursor and Gemini give the tool server their headline percent alone.
    {"CursorCycle", ToolID::Cursor, "cursor", "headline", 61.5, "61%", "62%", "19d 23h", false},
    {"GeminiPro", ToolID::Gemini, "gemini", "headline", 61.5, "61%", "62%", "7h 19m", false},
    {"GeminiFlash", ToolID::Gemini, nullptr, nullptr, 15.2, "15%", "16%", "7h 19m", false},
    // The tool server lists the Z.ai account the tray shows, the one with the fuller session.
    {"ZaiPersonalSession", ToolID::Zai, "zai", "A.session", 61.5, "61%", "62%", "2h 9m", true},
    {"ZaiPersonalWeek", ToolID::Zai, "zai", "A.weekly", 23.4, "23%", "24%", "3d 4h", true},
    {"ZaiWorkSession", ToolID::Zai, nullptr, nullptr, 30.6, "30%", "31%", "4h 9m", false},
    {"ZaiWorkWeek", ToolID::Zai, nullptr, nullptr, 12.2, "12%", "13%", "5d 0h", false},
};

bool hasCountdown(const QStringList& texts, const QString& countdown)
{
    return std::any_of(texts.cbegin(), texts.cend(), [&countdown](const QString& text) {
        return text == countdown || text == QStringLiteral("Resets in: ") + countdown ||
               text.startsWith(QStringLiteral("Resets in: ") + countdown + QLatin1Char(' '));
    });
}

QJsonObject windowOf(const QJsonObject& answer, const QString& account, const QString& window)
{
    for (const QJsonValue& entry : answer.value(QLatin1StringView("accounts")).toArray()) {
        if (entry.toObject().value(QLatin1StringView("id")).toString() != account) {
            continue;
        }
        for (const QJsonValue& each :
             entry.toObject().value(QLatin1StringView("windows")).toArray()) {
            if (each.toObject().value(QLatin1StringView("id")).toString() == window) {
                return each.toObject();
            }
        }
    }
    return {};
}

class EverySurfaceWindowTest : public EverySurfaceTest,
                               public ::quillmere::testing::TableRow<WindowCase> {};

TABLE_TEST_P(EverySurfaceWindowTest, ThePopoverAndTheToolServerWriteTheSameFigures)
{
    const WindowCase& c = GetParam();
    const QStringList shown = popoverTexts(c.tool);
    const std::string said = shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.percent))) << said;
    EXPECT_FALSE(shown.contains(QString::fromUtf8(c.rounded))) << said;
    EXPECT_TRUE(hasCountdown(shown, QString::fromUtf8(c.countdown))) << said;
    if (c.account == nullptr) {
        return;
    }
    const QJsonObject window =
        windowOf(limits(), QString::fromUtf8(c.account), QString::fromUtf8(c.window));
    EXPECT_EQ(window.value(QLatin1StringView("usedPercent")).toDouble(), c.used);
    EXPECT_NEAR(window.value(QLatin1StringView("remainingPercent")).toDouble(), 100 - c.used, 1e-9);
    EXPECT_EQ(window.value(QLatin1StringView("resetsIn")).toString(),
              c.resetInToolServer ? QString::fromUtf8(c.countdown) : QString());
}

INSTANTIATE_TABLE(Cases, EverySurfaceWindowTest, kWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(EverySurfaceTest, TheToolServerLeavesOutOnlyWhatItGivesNoOne)
{
    const QJsonArray accounts = limits().value(QLatin1StringView("accounts")).toArray();
    QStringList windows;
    for (const QJsonValue& account : accounts) {
        for (const QJsonValue& window :
             account.toObject().value(QLatin1StringView("windows")).toArray()) {
            windows.append(account.toObject().value(QLatin1StringView("id")).toString() +
                           QLatin1Char('/') +
                           window.toObject().value(QLatin1StringView("id")).toString());
        }
    }
    EXPECT_EQ(windows,
              (QStringList{"claude/session", "claude/weekly", "codex/session", "codex/weekly",
                           "cursor/headline", "gemini/headline", "zai/A.session", "zai/A.weekly"}));
}

// Pace at kStart: Claude's five hours are 60.1 % gone against 42.6 % used, Codex's 50.1 % against
// 37.5 %; Z.ai's Personal session, 56.8 % gone at 61.5 % used, runs out in 1h 46m 38s, 23m
// before its reset. The tool server cuts that to 1h 46m; the widget rounds it to 1h 47m.
TEST_F(EverySurfaceTest, ThePaceReadsAlikeOnTheToolServerAndTheWidgets)
{
    const QJsonObject answer = limits();
    const QJsonObject claude = windowOf(answer, QStringLiteral("claude"), QStringLiteral("session"))
                                   .value(QLatin1StringView("pace"))
                                   .toObject();
    EXPECT_EQ(claude.value(QLatin1StringView("status")).toString(), QStringLiteral("under"));
    EXPECT_NEAR(claude.value(QLatin1StringView("expectedPercent")).toDouble(), 60.1, 0.05);
    const QJsonObject codex = windowOf(answer, QStringLiteral("codex"), QStringLiteral("session"))
                                  .value(QLatin1StringView("pace"))
                                  .toObject();
    EXPECT_EQ(codex.value(QLatin1StringView("status")).toString(), QStringLiteral("under"));
    EXPECT_NEAR(codex.value(QLatin1StringView("expectedPercent")).toDouble(), 50.1, 0.05);
    const QJsonObject zai = windowOf(answer, QStringLiteral("zai"), QStringLiteral("A.session"))
                                .value(QLatin1StringView("pace"))
                                .toObject();
    EXPECT_NEAR(zai.value(QLatin1StringView("expectedPercent")).toDouble(), 56.8, 0.05);
    EXPECT_TRUE(zai.value(QLatin1StringView("runsOutBeforeReset")).toBool());
    EXPECT_EQ(zai.value(QLatin1StringView("runsOutIn")).toString(), QStringLiteral("1h 46m"));

    const QStringList usage = extension::drawnTexts(
        extension::WidgetKind::Accounts, extension::WidgetFamily::Large, m_lastPayload, {}, kStart);
    EXPECT_TRUE(usage.contains(QStringLiteral("Z.ai 5h runs out in 1h 47m, 23m before reset")))
        << usage.join(u'|').toStdString();
    // Cursor's cycle: 10 of 30 days gone at 61.5 % spent, 28 points ahead; the limit is reached
    // in 6d 6h at that rate.
    const QStringList cursor =
        extension::drawnTexts(extension::WidgetKind::Dashboard, extension::WidgetFamily::Medium,
                              m_lastPayload, {}, kStart);
    EXPECT_TRUE(cursor.contains(QStringLiteral("\u25B228%"))) << cursor.join(u'|').toStdString();
    EXPECT_TRUE(cursor.contains(QStringLiteral("~6d 6h until limit")))
        << cursor.join(u'|').toStdString();
}

TEST_F(EverySurfaceTest, TheTrayAndTheIslandWriteTheHeadlines)
{
    const app::TrayMenu tray(model(), m_preferences, m_clock);
    // Cursor's menu-bar text is its spend in whole dollars; the icon holds the lead reading and
    // the one over its pace.
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Claude: 42%\nCodex: 37%\nCursor: $12/$20\n"
                                             "Gemini: 61%\nZ.ai: 61%\n"
                                             "Not in the icon: Claude, Codex, Gemini"));
    EXPECT_EQ(ui::menubar::notchLeadReading(model()).text, QStringLiteral("$12/$20"));
    QStringList peek;
    for (const ui::menubar::NotchReading& reading : ui::menubar::notchPeekReadings(model())) {
        peek.append(reading.text);
    }
    EXPECT_EQ(peek, (QStringList{"42%", "37%", "61%", "61%"}));
}

struct WidgetCase {
    const char* name;
    extension::WidgetKind kind;
    extension::WidgetFamily family;
    QStringList expected; // texts the widget draws, each whole
};

// The widgets cut their percents as the popover does, but write their own countdowns: rounded to
// the minute, so each reset 20 s short of a minute reads that minute, and a whole hour or day
// alone (Claude's 1h 59m 40s is 2h, its 4d 23h 59m 40s is 5d).
const WidgetCase kWidgetCases[] = {
    {"Usage",
     extension::WidgetKind::Accounts,
     extension::WidgetFamily::Large,
     {"Next reset: Claude 5h in 2h", "Most room: Codex (5h 37%, Week 11%)", "42%", "2h", "17%",
      "5d", "37%", "2h 30m", "11%", "3d 4h", "61%", "2h 10m", "23%", "3d 5h"}},
    // What is left of each week, cut as the tool server's remaining percent reads: 82.6, 88.6
    // and 76.6.
    {"AccountsByLimit",
     extension::WidgetKind::AccountsLimit,
     extension::WidgetFamily::Medium,
     {"82%", "5d", "88%", "3d 4h", "76%", "3d 5h", "No weekly limit"}},
    {"ToolFocus", extension::WidgetKind::Focus, extension::WidgetFamily::Small, {"61%"}},
    {"Sparkline", extension::WidgetKind::Sparkline, extension::WidgetFamily::Medium, {"61%"}},
    {"Dashboard",
     extension::WidgetKind::Dashboard,
     extension::WidgetFamily::Medium,
     {"Cursor Usage", "61%", "19d 23h"}},
};

class EverySurfaceWidgetTest : public EverySurfaceTest,
                               public ::quillmere::testing::TableRow<WidgetCase> {};

TABLE_TEST_P(EverySurfaceWidgetTest, DrawsThePopoversPercentsAndTheirOwnCountdowns)
{
    const WidgetCase& c = GetParam();
    const QStringList texts = extension::drawnTexts(c.kind, c.family, m_lastPayload, {}, kStart);
    for (const QString& expected : c.expected) {
        EXPECT_TRUE(texts.contains(expected))
            << expected.toStdString() << " in " << texts.join(u'|').toStdString();
    }
    for (const char* rounded : {"43%", "18%", "38%", "12%", "62%", "24%", "20d 0h"}) {
        EXPECT_FALSE(texts.contains(QString::fromUtf8(rounded)))
            << rounded << " in " << texts.join(u'|').toStdString();
    }
    // The popover's forms: seconds cut, empty units kept.
    for (const char* cut : {"1h 59m", "4d 23h", "2h 29m", "3d 3h", "2h 9m", "2h 0m", "5d 0h"}) {
        EXPECT_FALSE(texts.contains(QString::fromUtf8(cut)))
            << cut << " in " << texts.join(u'|').toStdString();
    }
}

INSTANTIATE_TABLE(Cases, EverySurfaceWidgetTest, kWidgetCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::publisher::testing
