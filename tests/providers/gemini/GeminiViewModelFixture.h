#pragma once

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/NextSignal.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/UsageCacheFiles.h"
#include "providers/ReplyTable.h"
#include "providers/gemini/GeminiTestFiles.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace quillmere::providers::gemini {

inline constexpr const char* kGeminiQuotaPath = "/v1internal:retrieveUserQuota";

// 30 minutes into the first day of February 2027, UTC.
inline const base::Instant kGeminiVMNow = *base::Instant::fromIso8601(u"2027-02-01T00:30:00Z");

// Began yesterday (in January) at 23:50 and went on past midnight.
inline constexpr const char* kGeminiAcrossMidnight =
    R"({"startTime":"2027-01-31T23:50:00Z","messages":[
  {"type":"gemini","model":"gemini-2.5-pro","timestamp":"2027-01-31T23:55:00Z",
   "tokens":{"input":1000,"output":100,"cached":0,"thoughts":0,"tool":0,"total":1100}},
  {"type":"gemini","model":"gemini-2.5-pro","timestamp":"2027-02-01T00:10:00Z",
   "tokens":{"input":2000,"output":200,"cached":0,"thoughts":0,"tool":0,"total":2200}}]})";

// Began today: 200,000 prompt tokens of gemini-2.5-pro, 0.25 dollars at 1.25 a million.
inline constexpr const char* kGeminiToday = R"({"startTime":"2027-02-01T00:20:00Z","messages":[
  {"type":"gemini","model":"gemini-2.5-pro","timestamp":"2027-02-01T00:21:00Z",
   "tokens":{"input":200000,"output":0,"cached":0,"thoughts":0,"tool":0,"total":200000}}]})";

// One bucket at `remaining`, resetting at `reset` (ISO 8601).
inline std::string geminiBuckets(double remaining, const char* reset = "2027-02-01T04:30:00Z")
{
    return R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":)" +
           std::to_string(remaining) + R"(,"resetTime":")" + reset + R"("}]})";
}

// A Gemini view model over a temporary home with one session of today, Gemini CLI signed in
// and a fake Code Assist host answering one bucket at 75 % used; the clock stands still until
// a test moves it. Notices and opened pages are recorded.
class GeminiUsageViewModelTest : public ::testing::Test {
protected:
    GeminiUsageViewModelTest()
    {
        environment.clock = &clock;
        environment.preferences = &preferences;
        environment.home = home.path();
        environment.hosts = GeminiHosts{host.base()};
        environment.calendar = base::Calendar::utc();
        environment.offlineSince = [this] { return offlineSince; };
        environment.openUrl = [this](const QUrl& url) { opened.append(url); };
        environment.deliver = [this](const core::ProviderNotice& notice,
                                     std::function<void(bool)> done) {
            notices.append(notice);
            if (done) {
                done(true);
            }
        };
        writeSession(QStringLiteral("session-today.json"), kGeminiToday);
        home.write(QStringLiteral(".gemini/oauth_creds.json"), R"({"access_token":"ya29.t"})");
        host.answer(kGeminiQuotaPath, quillmere::testing::replies::json(geminiBuckets(0.25)));
    }

    GeminiUsageViewModel& model()
    {
        if (!m_model) {
            m_model = std::make_unique<GeminiUsageViewModel>(environment);
        }
        return *m_model;
    }

    void writeSession(const QString& name, const QByteArray& json)
    {
        ASSERT_TRUE(quillmere::testing::writeGeminiFile(
            home.file(QStringLiteral(".gemini/tmp/p/chats/") + name), json, clock.now()));
    }

    void refresh() { QCoro::waitFor(model().refresh()); }

    // Starts waiting for the end of the next refresh run: make the task before what starts the
    // run, since a run may end within the call that starts it, then QCoro::waitFor it.
    QCoro::Task<> runEnded()
    {
        auto wait = [](GeminiUsageViewModel* vm) -> QCoro::Task<> {
            co_await base::nextSignal(vm, &GeminiUsageViewModel::refreshRunEnded);
        };
        return wait(&model());
    }

    int quotaRequests() const
    {
        int count = 0;
        for (const auto& request : host.requests()) {
            count += request.path == kGeminiQuotaPath ? 1 : 0;
        }
        return count;
    }

    // A quota cache the next start() shows: one row at `used`, `resetIn` seconds from now.
    void cacheQuota(double used, double resetIn, std::optional<double> window = std::nullopt)
    {
        GeminiModelQuota row;
        row.modelId = QStringLiteral("gemini-2.5-pro");
        row.usedPercent = used;
        row.remainingPercent = 100 - used;
        row.resetTime = clock.now() + resetIn;
        row.windowSeconds = window;
        core::cache::writeCacheFile(*GeminiQuotaState{1, {row}, {}, {}}.toJson(),
                                    QStringLiteral("gemini-quota"));
    }

    // Shows the caches as a start does, without scanning.
    void loadCachedState() { model().loadCaches(); }

    quillmere::testing::TempHome home;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    base::ManualClock clock{kGeminiVMNow};
    quillmere::testing::ReplyHost host;
    std::optional<base::Instant> offlineSince;
    QList<core::ProviderNotice> notices;
    QList<QUrl> opened;
    GeminiUsageEnvironment environment;
    std::unique_ptr<GeminiUsageViewModel> m_model;
};

} // namespace quillmere::providers::gemini
