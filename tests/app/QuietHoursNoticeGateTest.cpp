/*
 * Tests how a gate holds notices back outside work hours and lets them go later. Each test hands
 * notices to deliver(), moves m_now by plain assignment and reads m_posted, which the gate's post
 * function fills. Moving the time posts nothing by itself: a held notice leaves when release() is
 * called at a time that allows it.
 */
#include "app/QuietHoursNoticeGate.h"

#include "base/Preferences.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::app {
namespace {

// Quiet hours on with the default work hours: Monday to Friday, 09:00 to 18:00.
class QuietHoursNoticeGateTest : public ::testing::Test {
protected:
    QuietHoursNoticeGateTest()
    {
        // Runs after the members are built, so the gate has to pick up this setting after its own
        // construction.
        m_preferences.setBool(QStringLiteral("QM.pacing.quietHoursEnabled"), true);
    }

    static core::ProviderNotice notice(const QString& identifier, const QString& title)
    {
        return {identifier, title, QString(), true};
    }

    QTemporaryDir m_dir;
    base::Preferences m_preferences{m_dir.filePath(QStringLiteral("p.json"))};
    // Wednesday, 22:00.
    QDateTime m_now{QDate(2027, 1, 13), QTime(22, 0)};
    QList<core::ProviderNotice> m_posted;
    QuietHoursNoticeGate m_gate{
        m_preferences,
        [this](const core::ProviderNotice& posted, QuietHoursNoticeGate::Delivered delivered) {
            m_posted.append(posted);
            if (delivered) {
                // Answers true at once, so a true seen by a test proves that the notice got as far
                // as being posted.
                delivered(true);
            }
        },
        [this] { return m_now; }};
};

TEST_F(QuietHoursNoticeGateTest, ANoticeDuringQuietHoursIsPostedWhenWorkHoursBegin)
{
    std::optional<bool> delivered;
    m_gate.deliver(notice(QStringLiteral("qm.devin.usage.90"), QStringLiteral("Devin: 90% used")),
                   [&delivered](bool ok) { delivered = ok; });
    EXPECT_TRUE(m_posted.isEmpty());
    // Empty means no answer yet; false would mean that the notice was dropped.
    EXPECT_EQ(delivered, std::nullopt);

    m_now = QDateTime(QDate(2027, 1, 14), QTime(8, 59));
    m_gate.release();
    EXPECT_TRUE(m_posted.isEmpty());

    // Nine o'clock itself counts as work time: 08:59 still holds the notice, 09:00 lets it go.
    m_now = QDateTime(QDate(2027, 1, 14), QTime(9, 0));
    m_gate.release();
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted[0].title, QStringLiteral("Devin: 90% used"));
    EXPECT_EQ(delivered, true);
    EXPECT_EQ(m_gate.heldCount(), 0);
}

TEST_F(QuietHoursNoticeGateTest, ANewerNoticeReplacesAHeldOneOfTheSameIdentifier)
{
    std::optional<bool> first;
    m_gate.deliver(notice(QStringLiteral("qm.kimi.underuse"), QStringLiteral("older")),
                   [&first](bool ok) { first = ok; });
    m_gate.deliver(notice(QStringLiteral("qm.kimi.underuse"), QStringLiteral("newer")), {});
    m_gate.deliver(notice(QStringLiteral("qm.kimi.usage.70"), QStringLiteral("other")), {});
    // The replaced notice is answered false right away, without a release. Three deliveries under
    // two identifiers leave two held.
    EXPECT_EQ(first, false);
    EXPECT_EQ(m_gate.heldCount(), 2);

    m_now = QDateTime(QDate(2027, 1, 14), QTime(10, 0));
    m_gate.release();
    ASSERT_EQ(m_posted.size(), 2);
    EXPECT_EQ(m_posted[0].title, QStringLiteral("newer"));
    EXPECT_EQ(m_posted[1].title, QStringLiteral("other"));
}

TEST_F(QuietHoursNoticeGateTest, OutsideQuietHoursNoticesPassAtOnce)
{
    m_now = QDateTime(QDate(2027, 1, 13), QTime(11, 0));
    m_gate.deliver(notice(QStringLiteral("qm.devin.usage.90"), QStringLiteral("now")), {});
    EXPECT_EQ(m_posted.size(), 1);

    m_preferences.setBool(QStringLiteral("QM.pacing.quietHoursEnabled"), false);
    // Neither the day nor the hour is work time, so only the switched-off setting lets this notice
    // through.
    m_now = QDateTime(QDate(2027, 1, 16), QTime(23, 0)); // Saturday night
    m_gate.deliver(notice(QStringLiteral("qm.devin.usage.95"), QStringLiteral("off")), {});
    EXPECT_EQ(m_posted.size(), 2);
}

} // namespace
} // namespace quillmere::app
