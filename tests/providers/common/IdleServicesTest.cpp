// The services of tools that are off or not set up are made at start; until they get work
// they must cost no thread.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/antigravity/AntigravityQuotaService.h"
#include "providers/antigravity/AntigravityTranscriptService.h"
#include "providers/common/GeminiQuotaService.h"
#include "providers/cursor/CursorAuthReader.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/devin/DevinService.h"
#include "providers/hermes/HermesUsageReader.h"
#include "providers/kimi/KimiService.h"
#include "providers/opencode/OpenCodeStorageService.h"
#include "support/TempHome.h"

#include <QDir>

#include <gtest/gtest.h>

namespace quillmere::providers {
namespace {

qsizetype threadCount()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

TEST(IdleServicesTest, ServicesGivenNoWorkStartNoThread)
{
    quillmere::testing::TempHome home;
    base::ManualClock clock;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    const qsizetype before = threadCount();
    {
        antigravity::AntigravityQuotaService antigravityQuota(home.path(), clock);
        antigravity::AntigravityTranscriptService antigravityTranscripts(home.path(), clock);
        cursor::CursorAuthReader cursorAuth(home.path(), home.path());
        cursor::CursorSessionSource cursorSessions(home.path(), home.path());
        devin::DevinService devin(clock, home.path(), home.path());
        providers::GeminiQuotaService gemini(home.path());
        hermes::HermesUsageReader hermes(home.path());
        kimi::KimiService kimi(clock, preferences);
        opencode::OpenCodeStorageService openCode(clock);
        EXPECT_EQ(threadCount(), before);
    }
    EXPECT_EQ(threadCount(), before);
}

} // namespace
} // namespace quillmere::providers
