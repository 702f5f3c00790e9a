/*
 * Runs the crash-report upload from end to end against a local HTTP server, with report files in a
 * temporary folder and a clock moved by hand. A test usually stores a policy, writes reports of
 * chosen ages and calls run(), then compares the bodies the server received with the policy saved
 * in the preferences. Without a stored policy the upload sends nothing and just records a starting
 * time, so tests that expect a send must store one first. The last table checks which addresses
 * are accepted as an endpoint.
 */
#include "services/CrashReportUploader.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LoopbackServer.h"
#include "providers/common/ProviderRequest.h"
#include "services/CrashReportPolicy.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::services {
namespace {

constexpr double kUploadDay = 86400.0;

// A crash-report endpoint on 127.0.0.1 that keeps every body it is sent.
class CrashReportUploaderTest : public ::testing::Test {
protected:
    CrashReportUploaderTest()
    {
        // The handler runs on a server thread while the test reads from its own, hence the lock.
        // The body is kept before the status is chosen, so a report answered with 500 is recorded
        // as well.
        m_server.server().Post("/api/app/crash-report", [this](const httplib::Request& request,
                                                               httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            m_bodies.push_back(request.body);
            m_contentTypes.push_back(request.get_header_value("Content-Type"));
            response.status = m_status;
        });
        m_server.start();
        // Requests bypass any configured proxy, which could otherwise catch traffic meant for
        // 127.0.0.1. The source is set through a free function and not on an object of this
        // fixture, so the destructor has to put it back for later tests.
        providers::setProviderSessionSource([](bool) {
            auto session = std::make_shared<QNetworkAccessManager>();
            session->setProxy(QNetworkProxy::NoProxy);
            return session;
        });
        QDir().mkpath(folder());
    }
    ~CrashReportUploaderTest() override { providers::setProviderSessionSource({}); }

    QString folder() const { return m_dir.filePath(QStringLiteral("crash")); }

    // A report of ours, its file last changed `age` seconds before now and its crash at the
    // same moment unless `crashAge` says otherwise.
    void addReport(const QString& name, const QString& incident, double age,
                   std::optional<double> crashAge = std::nullopt,
                   const QString& bundle = QStringLiteral("com.quillmere.app"))
    {
        // File age and crash age can differ because the upload judges them separately. With age 60
        // and no crashAge both lie 60 seconds back; passing crashAge moves the capture time in the
        // body and leaves the file's own time alone.
        const base::Instant crashed = clock.now() - crashAge.value_or(age);
        const QJsonObject header{{QStringLiteral("bug_type"), QStringLiteral("309")},
                                 {QStringLiteral("bundleID"), bundle},
                                 {QStringLiteral("incident_id"), incident}};
        const QJsonObject body{
            {QStringLiteral("captureTime"),
             crashed.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                 QStringLiteral(" +0000")},
            {QStringLiteral("exception"), QJsonObject{{QStringLiteral("type"), incident}}}};
        const QString path = QDir(folder()).filePath(name);
        QFile file(path);
        // A failed assertion here leaves this helper but not the test that called it. Opening does
        // not create folders, so the parent folder must already exist.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A report is two JSON documents: a one-line header, then the body. Compact output
        // contains no line break, so the first newline marks where the header ends.
        file.write(QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' +
                   QJsonDocument(body).toJson(QJsonDocument::Compact));
        file.close();
        // The time is stamped after the content is written and closed, since a later write would
        // set it to the present again. ReadWrite keeps the content, whereas WriteOnly would empty
        // the file.
        QFile stamped(path);
        ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stamped.setFileTime((clock.now() - age).toDateTime(),
                                        QFileDevice::FileModificationTime));
    }

    // Puts the upload in the state an earlier run would have left. `since` is the earliest crash
    // time that may be sent; the default empty lists mean nothing has been sent and the whole
    // daily allowance is free.
    void storePolicy(base::Instant since, QStringList sent = {}, QList<base::Instant> sentAt = {})
    {
        CrashReportPolicy policy;
        policy.since = since;
        policy.sent = std::move(sent);
        policy.sentAt = std::move(sentAt);
        policy.save(preferences);
    }

    void run(std::function<std::optional<QByteArray>(const QString&)> readReport = {})
    {
        CrashUploadEnvironment environment;
        environment.preferences = &preferences;
        environment.clock = &clock;
        environment.folder = folder();
        environment.bundleID = QStringLiteral("com.quillmere.app");
        environment.processName = QStringLiteral("quillmere");
        environment.endpoint = m_server.url(QStringLiteral("/api/app/crash-report"));
        environment.readReport = std::move(readReport);
        // The coroutine starts running at this call and takes its time from the manual clock, so
        // the clock has to move after the call and before the wait. Each run() therefore leaves
        // the clock 3 seconds later, which the expected `since` values include.
        QCoro::Task<> upload = runCrashReportUpload(environment);
        clock.advance(3.0);
        QCoro::waitFor(upload);
    }

    // The "kind" of every report sent, in order: each test report's kind is its incident id.
    std::vector<std::string> sentKinds()
    {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> kinds;
        for (const std::string& body : m_bodies) {
            kinds.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(body))
                                .object()
                                .value(QStringLiteral("kind"))
                                .toString()
                                .toStdString());
        }
        return kinds;
    }

    void answerWith(int status)
    {
        const std::lock_guard lock(m_mutex);
        m_status = status;
    }

    // The folder must be declared before the preferences, whose initializer takes its path from
    // it.
    QTemporaryDir m_dir;
    base::ManualClock clock;
    base::Preferences preferences{m_dir.filePath(QStringLiteral("preferences.json"))};

private:
    platform::LoopbackServer m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_bodies;
    std::vector<std::string> m_contentTypes;
    int m_status = 200;
};

TEST_F(CrashReportUploaderTest, TheFirstRunOnlyRecordsWhenSendingMayStart)
{
    preferences.setBool(CrashReportPolicy::kEnabledKey, true);
    addReport(QStringLiteral("quillmere-a.ips"), QStringLiteral("A"), 60);
    // run() moves the clock by 3 seconds, and the starting moment is recorded after that move. The
    // report's crash then lies 63 seconds before `since`, which keeps it out of the second run
    // too.
    const base::Instant start = clock.now() + 3.0;

    run();

    EXPECT_TRUE(sentKinds().empty());
    const std::optional<CrashReportPolicy> policy = CrashReportPolicy::load(preferences);
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->since, start);
    // Reports from before that moment are never sent later either.
    run();
    EXPECT_TRUE(sentKinds().empty());
}

TEST_F(CrashReportUploaderTest, ReportsAreSentUntilTheUserTurnsSendingOff)
{
    storePolicy(clock.now() - kUploadDay);
    addReport(QStringLiteral("quillmere-a.ips"), QStringLiteral("A"), 60);

    run(); // preference absent: on

    EXPECT_EQ(sentKinds(), std::vector<std::string>{"A"});
}

TEST_F(CrashReportUploaderTest, NothingIsSentWhileSendingIsOff)
{
    storePolicy(clock.now() - kUploadDay);
    preferences.setBool(CrashReportPolicy::kEnabledKey, false);
    addReport(QStringLiteral("quillmere-a.ips"), QStringLiteral("A"), 60);

    run();

    EXPECT_TRUE(sentKinds().empty());
    ASSERT_TRUE(CrashReportPolicy::load(preferences));
    // A run with sending off still moves `since` from a day ago up to the present. Crashes that
    // happen while it is off therefore stay unsent after the user turns it on again.
    EXPECT_EQ(CrashReportPolicy::load(preferences)->since, clock.now());
}

TEST_F(CrashReportUploaderTest, SendsTheFiveOldestEligibleReportsInOrder)
{
    storePolicy(clock.now() - 10 * kUploadDay);
    preferences.setBool(CrashReportPolicy::kEnabledKey, true);
    for (int i = 0; i < 7; ++i) {
        // Named against their age, so that listing order and age order differ.
        addReport(QStringLiteral("quillmere-%1.ips").arg(i), QStringLiteral("R%1").arg(i),
                  1000.0 * (i + 1));
    }

    run();

    // Ages run from 1000 seconds for R0 to 7000 for R6, so oldest first begins with R6. The
    // allowance of five ends the run after R2 and leaves R1 and R0 waiting.
    EXPECT_EQ(sentKinds(), (std::vector<std::string>{"R6", "R5", "R4", "R3", "R2"}));
    const std::optional<CrashReportPolicy> policy = CrashReportPolicy::load(preferences);
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->sent, (QStringList{"R6", "R5", "R4", "R3", "R2"}));
    EXPECT_EQ(policy->sentAt.size(), 5);
    // The allowance is spent: a run an hour later sends nothing.
    clock.advance(3600);
    // The five sends are about an hour old, well inside the 86400-second window, so none of the
    // allowance has come back for R1 and R0.
    run();
    EXPECT_EQ(sentKinds().size(), 5u);
}

TEST_F(CrashReportUploaderTest, SkipsOldSentForeignAndOutOfWindowReports)
{
    // `since` lies 20 days back so that it cannot be what rejects the 15-day-old report; that one
    // must fall to the age limit. The empty list of send times leaves room for five sends, so the
    // allowance hides no wrongly accepted report.
    storePolicy(clock.now() - 20 * kUploadDay, {QStringLiteral("Sent")});
    preferences.setBool(CrashReportPolicy::kEnabledKey, true);
    addReport(QStringLiteral("quillmere-old.ips"), QStringLiteral("Old"), 15 * kUploadDay);
    addReport(QStringLiteral("quillmere-sent.ips"), QStringLiteral("Sent"), 60);
    addReport(QStringLiteral("quillmere-other.ips"), QStringLiteral("Other"), 60, std::nullopt,
              QStringLiteral("org.other.app"));
    addReport(QStringLiteral("quillmere-early.ips"), QStringLiteral("Early"), 60,
              21 * kUploadDay); // recent file, crash before `since`
    // These three have acceptable contents and are turned down by where or how they are stored: a
    // foreign name prefix, a different extension, and a subfolder that the search does not enter.
    addReport(QStringLiteral("otherapp-x.ips"), QStringLiteral("Foreign"), 60);
    addReport(QStringLiteral("quillmere-x.txt"), QStringLiteral("Text"), 60);
    QDir(folder()).mkpath(QStringLiteral("sub"));
    addReport(QStringLiteral("sub/quillmere-deep.ips"), QStringLiteral("Deep"), 60);
    addReport(QStringLiteral("quillmere-fresh.ips"), QStringLiteral("Fresh"), 60);

    run();

    EXPECT_EQ(sentKinds(), std::vector<std::string>{"Fresh"});
}

TEST_F(CrashReportUploaderTest, ReportFilesAreReadOffTheMainThread)
{
    storePolicy(clock.now() - kUploadDay);
    addReport(QStringLiteral("quillmere-a.ips"), QStringLiteral("A"), 200);
    addReport(QStringLiteral("quillmere-b.ips"), QStringLiteral("B"), 100);
    addReport(QStringLiteral("quillmere-early.ips"), QStringLiteral("Early"), 50,
              2 * kUploadDay); // crash before `since`: read, kept, not sent
    std::mutex mutex;
    std::vector<QThread*> readers;

    run([&mutex, &readers](const QString& path) -> std::optional<QByteArray> {
        {
            const std::lock_guard lock(mutex);
            readers.push_back(QThread::currentThread());
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    });

    // Early is among the three reads because its crash time stands inside the file: its recent
    // modification time alone cannot rule it out. The list is read without the lock here, as run()
    // returns after the upload has finished.
    ASSERT_EQ(readers.size(), 3u);
    for (QThread* reader : readers) {
        EXPECT_NE(reader, QThread::currentThread());
    }
    EXPECT_EQ(sentKinds(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(CrashReportPolicy::load(preferences)->sent, (QStringList{"A", "B"}));
    // Sending does not delete a report. The stored incident ids, not missing files, prevent a
    // second upload.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 3);
}

TEST_F(CrashReportUploaderTest, ARefusedReportEndsTheRunAndIsTriedAgain)
{
    storePolicy(clock.now() - kUploadDay);
    preferences.setBool(CrashReportPolicy::kEnabledKey, true);
    addReport(QStringLiteral("quillmere-a.ips"), QStringLiteral("A"), 200);
    addReport(QStringLiteral("quillmere-b.ips"), QStringLiteral("B"), 100);
    answerWith(500);

    run();

    // A is older and goes first. The 500 stops the run before B is tried, and A is not marked as
    // sent.
    EXPECT_EQ(sentKinds(), std::vector<std::string>{"A"});
    EXPECT_TRUE(CrashReportPolicy::load(preferences)->sent.isEmpty());
    answerWith(200);
    run();
    // The list holds deliveries and not successes, so A appears twice: once refused, once
    // accepted. B follows in the same second run.
    EXPECT_EQ(sentKinds(), (std::vector<std::string>{"A", "A", "B"}));
}

TEST_F(CrashReportUploaderTest, AnUnreadableStoredStateStartsOver)
{
    preferences.setBool(CrashReportPolicy::kEnabledKey, true);
    preferences.setData(CrashReportPolicy::kStateKey, QByteArray("not json"));
    addReport(QStringLiteral("quillmere-a.ips"), QStringLiteral("A"), 60);

    run();

    EXPECT_TRUE(sentKinds().empty());
    ASSERT_TRUE(CrashReportPolicy::load(preferences));
    // State that cannot be parsed is handled like a first run: `since` becomes the present, so the
    // waiting report is held back, and valid state is saved over the bad bytes.
    EXPECT_EQ(CrashReportPolicy::load(preferences)->since, clock.now());
}

struct EndpointCase {
    const char* name;
    const char* address;
    bool usable;
};

class CrashReportEndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(CrashReportEndpointTest, OnlyHttpsOrLoopback)
{
    EXPECT_EQ(crashReportEndpoint(QString::fromUtf8(GetParam().address)).has_value(),
              GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashReportEndpointTest,
    ::testing::Values(EndpointCase{"Https", "https://example.org/api/app/crash-report", true},
                      EndpointCase{"LoopbackHttp", "http://127.0.0.1:9/api/app/crash-report", true},
                      EndpointCase{"RemoteHttp", "http://example.org/api/app/crash-report", false},
                      EndpointCase{"Empty", "", false},
                      EndpointCase{"NoHost", "https:///x", false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::services
