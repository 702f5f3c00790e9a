// Other programs' files that the providers read, each with a FIFO in its place: a read that
// opened it as a file would wait for a writer that never comes, and hold up its worker and every
// read queued behind it. Each must give up at once, as for a file it cannot read.
#include "providers/codex/CodexAgentActivity.h"
#include "providers/codex/CodexWebCredentials.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/mistral/MistralService.h"
#include "support/FifoWatchdog.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

namespace quillmere::providers {
namespace {

struct FifoCase {
    const char* name;
    const char* relative; // below the home folder
    // Reads what stands at `path` in the home folder `home`; true when it found something.
    std::function<bool(const QString& home, const QString& path)> read;
};

const FifoCase kFifoCases[] = {
    {"CodexAuthFile", ".codex/auth.json",
     [](const QString& home, const QString&) {
         return codex::CodexWebCredentials::fromAuthFile(home + QStringLiteral("/.codex"))
             .has_value();
     }},
    {"CodexRolloutHead", ".codex/sessions/2026/03/10/rollout-a.jsonl",
     [](const QString&, const QString& path) {
         return codex::CodexAgentActivity::readSessionMeta(path).has_value();
     }},
    {"CursorAuthFile", ".config/cursor/auth.json",
     [](const QString&, const QString& path) {
         return cursor::CursorSessionSource::authFileToken(path).has_value();
     }},
    {"MistralIdentityCache", ".vibe/whoami_cache.json",
     [](const QString&, const QString&) {
         return mistral::MistralService::vibePlanName().has_value();
     }},
};

class FifoInPlaceTest : public quillmere::testing::TableTest<FifoCase> {
protected:
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(FifoInPlaceTest, IsGivenUpAtOnce)
{
    const QString path = m_home.file(QString::fromLatin1(GetParam().relative));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    bool found = true;
    EXPECT_TRUE(quillmere::testing::endsWithoutAWriter(
        path, [&] { found = GetParam().read(m_home.path(), path); }));
    EXPECT_FALSE(found);
}

INSTANTIATE_TABLE(Cases, FifoInPlaceTest, kFifoCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers
