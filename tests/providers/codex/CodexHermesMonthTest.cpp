#include "core/RefreshCompanion.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "providers/hermes/HermesUsage.h"
#include "providers/hermes/HermesUsageStore.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

// The Hermes store holds a month with Codex tokens that no Hermes store on disk backs: a scan
// that reads Hermes' month replaces it with the empty month of the temporary home.
class CodexHermesMonthTest : public CodexUsageViewModelTest {
protected:
    void SetUp() override
    {
        qunsetenv("HERMES_HOME");
        hermes::HermesUsage::Month stale;
        stale.codex.tokens = 7;
        hermes::HermesUsageStore::shared().setMonth(stale);
        core::setRefreshCompanion([] { return hermes::HermesUsageStore::shared().refresh(); });
    }
    void TearDown() override
    {
        core::setRefreshCompanion({});
        hermes::HermesUsageStore::shared().setMonth({});
    }
};

TEST_F(CodexHermesMonthTest, AScanOfTheSessionLogsReadsHermesMonth)
{
    makeSessionsFolder();
    makeModel();
    QCoro::waitFor(m_model->runRefreshPass());
    EXPECT_EQ(hermes::HermesUsageStore::shared().month(), hermes::HermesUsage::Month{});
}

// Hermes Agent's month does not depend on Codex's own logs.
TEST_F(CodexHermesMonthTest, APassWithoutSessionLogsStillReadsHermesMonth)
{
    makeModel();
    QCoro::waitFor(m_model->runRefreshPass());
    EXPECT_EQ(hermes::HermesUsageStore::shared().month(), hermes::HermesUsage::Month{});
}

TEST_F(CodexHermesMonthTest, APassWithoutAPrimaryAccountLeavesHermesMonth)
{
    m_hasPrimary = false;
    makeModel();
    QCoro::waitFor(m_model->runRefreshPass());
    EXPECT_EQ(hermes::HermesUsageStore::shared().month().codex.tokens, 7);
}

} // namespace
} // namespace quillmere::providers::codex
