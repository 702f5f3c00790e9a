/*
 * Checks that three tools tell a host that refuses connections from one that answers badly. A
 * factory per tool signs a temporary home in, points the tool's hosts at a local port and returns
 * the view model with a way to read its error sentence. The tests refresh while the port is
 * closed, then open, or speak TLS to a server that answers in plain text. The port's address is
 * known before it opens, so one view model can live through both states.
 */
#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/gemini/GeminiTestFiles.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "support/HeldPort.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillmere::providers {
namespace {

// A loopback port that first refuses every connection (nothing listens: no network reached)
// and then, once opened, answers every request with HTTP 500.
class ReopenablePort {
public:
    // Valid before open is called, because the held port keeps its number.
    QString url(const char* scheme) const { return m_held.url(QLatin1StringView(scheme)); }

    // Returns void because ASSERT_TRUE needs that; a failure leaves this function only.
    void open()
    {
        ASSERT_TRUE(m_held.listen(m_server));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Answers whatever arrives without parsing it. A TLS greeting gets the same plain
                // HTTP text, which is what breaks the handshake in the https test.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Type: "
                                  "application/json\r\nContent-Length: 2\r\nConnection: "
                                  "close\r\n\r\n{}");
                    // Qt sends the bytes still waiting before it closes, so the reply isn't cut
                    // off.
                    socket->disconnectFromHost();
                });
                // The sockets are children of the server and would otherwise stay until it is
                // destroyed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    quillmere::testing::HeldPort m_held;
    QTcpServer m_server;
};

// Everything one tool's view model needs, over a temporary home signed in to the tool.
struct ToolWorld {
    // Comes first because the preferences file below lives inside it.
    quillmere::testing::TempHome home;
    quillmere::testing::ScopedKeyring keyring;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences accountPreferences{preferences};
    cursor::CursorAccountStore cursorStore{preferences};
    // Stands at 2026-03-08 20:00 UTC, ten minutes after the start time in the Gemini chat file.
    base::ManualClock clock{base::Instant::fromSecondsSince1970(1773000000)};
    base::ManualClock processClock;
};

// One tool under test: its provider face and the sentence its pane shows.
struct ToolUnderTest {
    std::unique_ptr<core::ToolProvider> model;
    // A function, because errorMessage is read from the concrete view model. It holds a plain
    // pointer to the model and must not be called after the model is gone.
    std::function<std::optional<QString>()> errorMessage;
    // What lets the next refresh ask again (a tool that waits between asks).
    std::function<void()> beforeNextAsk = [] {};
};

// The clock and preferences of `world`, always online, notices accepted, pages not opened.
template <typename Environment>
void quiet(Environment& environment, ToolWorld& world)
{
    environment.clock = &world.clock;
    environment.preferences = &world.preferences;
    // The environment reports no outage, so an offline sentence can come only from the refused
    // connection itself.
    environment.offlineSince = [] { return std::optional<base::Instant>(); };
    environment.deliver = [](const core::ProviderNotice&, std::function<void(bool)> done) {
        // The callback may be empty, and calling an empty std::function throws.
        if (done) {
            done(true);
        }
    };
    environment.openUrl = [](const QUrl&) {};
}

using MakeTool = std::function<ToolUnderTest(ToolWorld&, const QString& host)>;

const MakeTool kCursor = [](ToolWorld& world, const QString& host) {
    world.home.write(
        QStringLiteral(".cursor/auth.json"),
        R"({"accessToken":")" +
            quillmere::testing::cursorTokenFor(QStringLiteral("auth0|user_7")).toUtf8() + R"("})");
    cursor::CursorUsageViewModel::Environment environment;
    quiet(environment, world);
    environment.accountPreferences = &world.accountPreferences;
    environment.hosts = cursor::CursorHosts{host, QStringLiteral("https://cursor.com")};
    environment.sessions = std::make_shared<cursor::CursorSessionSource>(
        world.home.path(), world.home.file(QStringLiteral(".config")), &world.keyring.secrets());
    environment.session = std::make_shared<cursor::CursorOwnSession>(
        QStringLiteral("cursor-session"), cursor::CursorSignInHosts{host, host});
    environment.accountStore = &world.cursorStore;
    environment.configHome = world.home.file(QStringLiteral(".config"));
    environment.home = world.home.path();
    auto model = std::make_unique<cursor::CursorUsageViewModel>(std::nullopt, environment);
    // Taken before the move. Moving the unique_ptr passes on ownership but leaves the object where
    // it is, so the pointer stays valid inside the result.
    const cursor::CursorUsageViewModel* vm = model.get();
    return ToolUnderTest{std::move(model), [vm] { return vm->errorMessage(); }};
};

const MakeTool kCopilot = [](ToolWorld& world, const QString& host) {
    // The directory stays empty, so the gh candidate below names no program and the token has to
    // come from hosts.yml.
    QDir().mkpath(world.home.file(QStringLiteral("bin")));
    world.home.write(QStringLiteral(".config/gh/hosts.yml"),
                     "github.com:\n    oauth_token: gho_1\n    user: octocat\n");
    copilot::CopilotUsageViewModel::Environment environment;
    quiet(environment, world);
    environment.service.baseURL = host;
    environment.service.home = world.home.path();
    environment.service.ghCandidates = {world.home.file(QStringLiteral("bin/gh"))};
    environment.service.whichProgram = QStringLiteral("/bin/false"); // finds no gh
    environment.service.hostsFile = world.home.file(QStringLiteral(".config/gh/hosts.yml"));
    environment.service.processClock = &world.processClock;
    auto model = std::make_unique<copilot::CopilotUsageViewModel>(environment);
    const copilot::CopilotUsageViewModel* vm = model.get();
    return ToolUnderTest{std::move(model), [vm] { return vm->errorMessage(); }};
};

// Gemini asks only after a chat changed in the last half hour, at most once a half hour.
void writeGeminiChat(ToolWorld& world)
{
    // The file is given the manual clock's time, so the chat counts as just changed however far
    // the test has moved that clock.
    ASSERT_TRUE(quillmere::testing::writeGeminiFile(
        world.home.file(QStringLiteral(".gemini/tmp/p/chats/session-today.json")),
        R"({"startTime":"2026-03-08T19:50:00Z","messages":[]})", world.clock.now()));
}

const MakeTool kGemini = [](ToolWorld& world, const QString& host) {
    // Must exist before the first refresh, or Gemini would not ask at all and no error would
    // appear.
    writeGeminiChat(world);
    world.home.write(QStringLiteral(".gemini/oauth_creds.json"), R"({"access_token":"ya29.t"})");
    gemini::GeminiUsageEnvironment environment;
    quiet(environment, world);
    environment.home = world.home.path();
    environment.hosts = GeminiHosts{host};
    environment.calendar = base::Calendar::utc();
    auto model = std::make_unique<gemini::GeminiUsageViewModel>(environment);
    const gemini::GeminiUsageViewModel* vm = model.get();
    // The world belongs to the fixture and outlives the tool, which is a local of the test.
    ToolWorld* shared = &world;
    return ToolUnderTest{std::move(model), [vm] { return vm->errorMessage(); },
                         [shared] {
                             // The half hour between asks has to pass first. That also makes the
                             // first chat file too old, so it is written again afterwards, with
                             // the new time.
                             shared->clock.advance(1800);
                             writeGeminiChat(*shared);
                         }};
};

struct ToolOfflineCase {
    const char* name;
    MakeTool make;
    QString tlsFaultSentence; // the tool's own sentence for a host that answered, not in TLS
    QString serverErrorSentence;
};

// Copies the factories defined above. Within one source file such objects are initialised in order
// of definition, so the table must stay below them.
const ToolOfflineCase kToolOfflineCases[] = {
    {"Cursor", kCursor, QStringLiteral("Cursor can't be reached. Check your connection."),
     QStringLiteral("Cursor API error (HTTP 500)")},
    {"Gemini", kGemini,
     QStringLiteral("Couldn't reach Google to load Gemini usage. Check your connection."),
     QStringLiteral("Couldn't load Gemini usage (HTTP 500).")},
    {"Copilot", kCopilot, QStringLiteral("The GitHub API could not be reached."),
     QStringLiteral("GitHub API error (HTTP 500)")},
};

// Each test gets its own home and closed port; both outlive the tool made inside the test.
class ToolOfflineTest : public ::quillmere::testing::TableTest<ToolOfflineCase> {
protected:
    ToolWorld world;
    ReopenablePort port;
};

TABLE_TEST_P(ToolOfflineTest, ARefusedHostReadsAsOfflineUntilTheNextAnswer)
{
    const ToolOfflineCase& c = GetParam();
    ToolUnderTest tool = c.make(world, port.url("http"));
    // Runs an event loop until the refresh ends. Once the port is open, the same loop also serves
    // its connections, so client and server share one thread.
    QCoro::waitFor(tool.model->refresh());
    // The sentence is the same for the three tools, so it isn't in the table.
    EXPECT_EQ(tool.errorMessage(), QStringLiteral("No internet connection. Check your network"));
    EXPECT_TRUE(tool.model->isUnreachable());

    // The host answers again: its own sentence replaces the offline one.
    port.open();
    // Does nothing for Cursor and Copilot. For Gemini it ends the wait; without it the second
    // refresh would send no request and the offline sentence would stay.
    tool.beforeNextAsk();
    QCoro::waitFor(tool.model->refresh());
    EXPECT_EQ(tool.errorMessage(), c.serverErrorSentence);
    // An HTTP 500 is still an answer, so the host no longer counts as unreachable.
    EXPECT_FALSE(tool.model->isUnreachable());
}

TABLE_TEST_P(ToolOfflineTest, ATLSFaultKeepsTheToolsOwnSentence)
{
    const ToolOfflineCase& c = GetParam();
    // Opened before the first refresh, so the connection succeeds and only the handshake fails.
    // That must not read as being offline.
    port.open();
    ToolUnderTest tool = c.make(world, port.url("https"));
    QCoro::waitFor(tool.model->refresh());
    EXPECT_EQ(tool.errorMessage(), c.tlsFaultSentence);
    EXPECT_FALSE(tool.model->isUnreachable());
}

INSTANTIATE_TABLE(Cases, ToolOfflineTest, kToolOfflineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers
