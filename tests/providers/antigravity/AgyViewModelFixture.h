/*
 * Sets up an AntigravityUsageViewModel in a temporary home folder, with a manual clock and a shell
 * script in place of the agy program. A test writes what it needs through answer(), addTurns() or
 * cacheQuota(), calls refresh() to run one pass to its end, then looks at the model, the cache
 * files and the recorded notices and links. The script prints whatever reply.json holds at the
 * time, so a test can change the answer between passes.
 */
#pragma once

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/UsageCacheFiles.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmere::providers::antigravity {

// 2027-06-16T00:00:00Z.
inline const base::Instant kAgyVMNow = base::Instant::fromSecondsSince1970(1813104000.0);

// One bucket of a fake agy reply.
struct AgyVMBucket {
    const char* group;
    const char* window;
    double remaining;
    std::optional<double> resetIn; // seconds after kAgyVMNow
};

// Each bucket gets a group object of its own, so two buckets with the same group name become two
// groups with one bucket each.
inline QByteArray agyVMReply(const QList<AgyVMBucket>& buckets)
{
    QJsonArray groups;
    for (const AgyVMBucket& bucket : buckets) {
        QJsonObject entry{{QStringLiteral("remaining_fraction"), bucket.remaining},
                          {QStringLiteral("window"), QString::fromLatin1(bucket.window)}};
        // Without resetIn the key is left out altogether; 3600 gives 01:00 UTC on 2027-06-16.
        if (bucket.resetIn) {
            entry.insert(QStringLiteral("reset_time"), (kAgyVMNow + *bucket.resetIn).toIso8601());
        }
        groups.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(bucket.group)},
                                  {QStringLiteral("buckets"), QJsonArray{entry}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("groups"), groups}}).toJson();
}

// One turn of 3 estimated tokens, 24 hours before kAgyVMNow: the day before today in every time
// zone (no zone changes its clocks that day).
inline const QByteArray kAgyVMTurn =
    R"({"type":"USER_INPUT","created_at":"2027-06-15T00:00:00Z","content":"abcd"})"
    "\n"
    R"({"type":"PLANNER_RESPONSE","created_at":"2027-06-15T00:00:00Z","content":"abcdefgh"})"
    "\n";

class AgyViewModelTest : public ::testing::Test {
protected:
    AntigravityUsageViewModel& model()
    {
        // Built on first use, so a test can prepare files, preferences and the clock beforehand.
        // Later calls return the same model.
        if (!m_model) {
            AntigravityUsageViewModel::Environment environment;
            environment.clock = &clock;
            environment.preferences = &preferences;
            environment.home = home.path();
            // The notice is kept, but its callback is dropped without being called.
            environment.deliver = [this](const core::ProviderNotice& notice,
                                         std::function<void(bool)>) { notices.push_back(notice); };
            environment.openUrl = [this](const QUrl& url) { opened.append(url); };
            m_model = std::make_unique<AntigravityUsageViewModel>(environment);
        }
        return *m_model;
    }
    // An agy that prints "reply.json" of the home folder.
    void installAgy()
    {
        const QString path =
            home.write(QStringLiteral(".local/bin/agy"),
                       "#!/bin/sh\ncat '" + home.path().toUtf8() + "/reply.json'\n");
        // Without the owner's execute bit the script could not be started.
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
    }
    void answer(const QList<AgyVMBucket>& buckets)
    {
        home.write(QStringLiteral("reply.json"), agyVMReply(buckets));
    }
    void addTurns(int conversations)
    {
        // The files are numbered from c0 on each call, so a second call goes to the same names
        // instead of adding conversations.
        for (int i = 0; i < conversations; ++i) {
            home.write(QStringLiteral(".gemini/antigravity/brain/c%1/.system_generated/logs/"
                                      "transcript.jsonl")
                           .arg(i),
                       kAgyVMTurn);
        }
    }
    void refresh() { QCoro::waitFor(model().refreshPass()); }
    std::optional<QJsonObject> cached(const QString& name) const
    {
        const std::optional<QByteArray> bytes = core::cache::readCacheFile(name);
        // nullopt means there is no cache file to read; bytes that are not a JSON object give an
        // empty object.
        return bytes ? std::optional(QJsonDocument::fromJson(*bytes).object()) : std::nullopt;
    }
    void cacheQuota(const providers::GeminiQuotaState& state)
    {
        core::cache::writeCacheFile(*state.toJson(), QStringLiteral("antigravity-quota"));
    }

    // Comes first because `preferences` takes its path from it.
    quillmere::testing::TempHome home;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    base::ManualClock clock{kAgyVMNow};
    std::vector<core::ProviderNotice> notices;
    QList<QUrl> opened;
    // Declared last and so destroyed first, while the clock, preferences and lists it was given
    // access to still exist.
    std::unique_ptr<AntigravityUsageViewModel> m_model;
};

} // namespace quillmere::providers::antigravity
