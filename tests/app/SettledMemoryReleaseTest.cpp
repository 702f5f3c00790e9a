#include "app/SettledMemoryRelease.h"

#include "base/Clock.h"
#include "model/AppViewModelFixture.h"

#include <QCoreApplication>

namespace quillmere::app::testing {
namespace {

using core::ToolID;

class SettledMemoryReleaseTest : public AppViewModelFixture {
protected:
    // One reading change, as a tool announces it; the model passes it on at the next turn of
    // the event loop.
    void announce(ToolID tool)
    {
        Q_EMIT fake(tool).changes().changed();
        QCoreApplication::processEvents();
    }

    base::ManualClock m_clock;
    int m_releases = 0;
    SettledMemoryRelease m_release{model(), m_clock, [this] { ++m_releases; }};
};

// A parse result or a refresh arrives as a reading change: once the readings have been still
// for three seconds, the free pages go back, once for the whole burst.
TEST_F(SettledMemoryReleaseTest, ReleasesOnceTheReadingsHaveSettled)
{
    announce(ToolID::Claude);
    m_clock.advance(2);
    announce(ToolID::Codex);
    m_clock.advance(2);
    EXPECT_EQ(m_releases, 0); // the second change started the wait again
    m_clock.advance(1);
    EXPECT_EQ(m_releases, 1);
    m_clock.advance(3600);
    EXPECT_EQ(m_releases, 1);
    announce(ToolID::Claude);
    m_clock.advance(3);
    EXPECT_EQ(m_releases, 2);
}

// Idle without news, nothing walks the allocator.
TEST_F(SettledMemoryReleaseTest, ReleasesNothingWithoutAChange)
{
    m_clock.advance(3600);
    EXPECT_EQ(m_releases, 0);
}

} // namespace
} // namespace quillmere::app::testing
