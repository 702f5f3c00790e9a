/*
 * Checks the values that computers share through a key-value store in a sync folder: cooldown
 * ends, push tokens and the time a phone was last seen. Preferences hold this computer's own
 * identifiers, and whether one is stored decides which cooldown keys are read and written. The
 * fixture gives each test a temporary home with its own store and preferences, and the times are
 * counted from a fixed instant. The last tests cover how the identifiers are made and kept.
 */
#include "core/CooldownCoordination.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/CloudKeyValueStore.h"

#include <QDir>

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

const base::Instant kCooldownNow = base::Instant::fromSecondsSince1970(1'800'000'000);
// The plain key; a computer's own key is this one followed by a dot and its identifier.
const QString kPlainCooldown = QStringLiteral("QM.coord.cooldownUntil");

class CooldownCoordinationTest : public ::testing::Test {
protected:
    CooldownCoordinationTest()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
    {
        const QString folder = m_home.file(QStringLiteral("sync"));
        // The folder is made before the store is pointed at it.
        QDir().mkpath(folder);
        m_store.setFolder(folder);
    }

    std::optional<base::Instant> cooldown() const
    {
        return coordinatedCooldownUntil(m_store, m_preferences, kCooldownNow);
    }

    // Must stay the first member: the preferences take their path from it while being built, and
    // members are destroyed in reverse order, so it also goes last.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences;
    system::CloudKeyValueStore m_store;
};

TEST_F(CooldownCoordinationTest, WithAnIdentifierOnlyThePlainKeyCounts)
{
    m_preferences.setString(QStringLiteral("QM.fallbackMachineId"), QStringLiteral("ME"));
    ASSERT_TRUE(m_store.setDouble(kPlainCooldown + QStringLiteral(".OTHER"),
                                  kCooldownNow.secondsSince1970 + 600));
    // This computer is "ME", so the end stored under ".OTHER" is passed over although it lies ten
    // minutes ahead.
    EXPECT_FALSE(cooldown());
    ASSERT_TRUE(m_store.setDouble(kPlainCooldown, kCooldownNow.secondsSince1970 - 60));
    EXPECT_EQ(cooldown(), kCooldownNow - 60); // a past end is still given
}

TEST_F(CooldownCoordinationTest, WithoutOneEveryComputersKeyCounts)
{
    // An empty identifier counts as none.
    m_preferences.setString(QStringLiteral("QM.fallbackMachineId"), QString());
    ASSERT_TRUE(m_store.setDouble(kPlainCooldown, kCooldownNow.secondsSince1970 + 100));
    ASSERT_TRUE(m_store.setDouble(kPlainCooldown + QStringLiteral(".OTHER"),
                                  kCooldownNow.secondsSince1970 + 600));
    // Of the two ends, 100 and 600 seconds ahead, the later one wins.
    EXPECT_EQ(cooldown(), kCooldownNow + 600);
    // Asking for the cooldown must not make an identifier as a side effect.
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.fallbackMachineId")), QString());
}

TEST_F(CooldownCoordinationTest, AnotherComputersCooldownHoldsAnHourAtMost)
{
    ASSERT_TRUE(m_store.setDouble(kPlainCooldown, kCooldownNow.secondsSince1970 + 86400));
    // The stored end is a day ahead, 86,400 seconds, and is cut to 3,600 from now.
    EXPECT_EQ(cooldown(), kCooldownNow + 3600);
}

TEST_F(CooldownCoordinationTest, ZeroOrNothingIsNoCooldown)
{
    EXPECT_FALSE(cooldown());
    ASSERT_TRUE(m_store.setDouble(kPlainCooldown, 0.0));
    EXPECT_FALSE(cooldown());
}

TEST_F(CooldownCoordinationTest, MarkingNeverLowersAndNeverCreatesTheIdentifier)
{
    // With no identifier stored, the mark goes to the plain key.
    markCooldownUntil(kCooldownNow + 300, m_store, m_preferences);
    EXPECT_EQ(m_store.doubleValue(kPlainCooldown), kCooldownNow.secondsSince1970 + 300);
    EXPECT_FALSE(m_preferences.string(QStringLiteral("QM.fallbackMachineId")));
    // 100 seconds ahead is earlier than the 300 already stored, so the key keeps its value.
    markCooldownUntil(kCooldownNow + 100, m_store, m_preferences);
    EXPECT_EQ(m_store.doubleValue(kPlainCooldown), kCooldownNow.secondsSince1970 + 300);
    m_preferences.setString(QStringLiteral("QM.fallbackMachineId"), QStringLiteral("ME"));
    // Now that there is an identifier, the mark goes to this computer's own key. That key was
    // empty, so 100 is stored there even though the plain key holds 300.
    markCooldownUntil(kCooldownNow + 100, m_store, m_preferences);
    EXPECT_EQ(m_store.doubleValue(kPlainCooldown + QStringLiteral(".ME")),
              kCooldownNow.secondsSince1970 + 100);
}

TEST_F(CooldownCoordinationTest, AnEmptyPushTokenIsNone)
{
    const QString live = QStringLiteral("QM.coord.livePushToken");
    const QString silent = QStringLiteral("QM.coord.silentPushToken");
    EXPECT_FALSE(livePushToken(m_store));
    ASSERT_TRUE(m_store.setString(live, QString()));
    ASSERT_TRUE(m_store.setString(silent, QStringLiteral("s-1")));
    EXPECT_FALSE(livePushToken(m_store));
    EXPECT_EQ(silentPushToken(m_store), QStringLiteral("s-1"));
    ASSERT_TRUE(m_store.setString(live, QStringLiteral("l-1")));
    EXPECT_EQ(livePushToken(m_store), QStringLiteral("l-1"));
    // A number where text is expected is no token, even though a good one stood there before.
    ASSERT_TRUE(m_store.setInteger(silent, 5));
    EXPECT_FALSE(silentPushToken(m_store));
}

struct PhoneCheckInCase {
    const char* name;
    // No value writes 0.0 to the store, which stands for a phone never seen.
    std::optional<double> secondsAgo;
    bool recent;
};

// Thirty days are 30 × 86,400 = 2,592,000 seconds, and the limit itself no longer counts. A time
// ahead of now does, as clocks of two devices may differ.
const PhoneCheckInCase kPhoneCheckInCases[] = {
    {"OneSecondShortOfThirtyDays", 2'591'999.0, true},
    {"ThirtyDays", 2'592'000.0, false},
    {"InTheFuture", -600.0, true},
    {"AtZero", std::nullopt, false},
};

// The store and preferences come from the first base, the row from the second.
class PhoneCheckInTest : public CooldownCoordinationTest,
                         public ::quillmere::testing::TableRow<PhoneCheckInCase> {};

TABLE_TEST_P(PhoneCheckInTest, CountsForThirtyDays)
{
    const double seenAt =
        GetParam().secondsAgo ? kCooldownNow.secondsSince1970 - *GetParam().secondsAgo : 0.0;
    ASSERT_TRUE(m_store.setDouble(QStringLiteral("QM.coord.phoneSeenAt"), seenAt));
    EXPECT_EQ(phoneSeenRecently(m_store, kCooldownNow), GetParam().recent);
}

INSTANTIATE_TABLE(Cases, PhoneCheckInTest, kPhoneCheckInCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CooldownCoordinationTest, ACheckInThatIsNotANumberIsNone)
{
    // Nothing is stored yet; the second check below finds text where a number is expected.
    EXPECT_FALSE(phoneSeenRecently(m_store, kCooldownNow));
    ASSERT_TRUE(m_store.setString(QStringLiteral("QM.coord.phoneSeenAt"), QStringLiteral("now")));
    EXPECT_FALSE(phoneSeenRecently(m_store, kCooldownNow));
}

TEST(MachineIdentityFallbackTest, TheShortFormIsTheFirstGroupOfTheFallbackIdentifier)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("prefs.json")));
    preferences.setString(QStringLiteral("QM.fallbackMachineId"),
                          QStringLiteral("0A1B2C3D-1111-2222-3333-444455556666"));
    // The part before the first hyphen, eight characters.
    EXPECT_EQ(fallbackMachineShortID(preferences), QStringLiteral("0A1B2C3D"));
    preferences.setString(QStringLiteral("QM.fallbackMachineId"), QString());
    const QString made = fallbackMachineShortID(preferences);
    EXPECT_EQ(made.size(), 8);
    // The new identifier was stored, not just returned, or the short form would differ on the next
    // call.
    EXPECT_TRUE(preferences.string(QStringLiteral("QM.fallbackMachineId"))->startsWith(made));
}

TEST(MachineIdentityFallbackTest, AnEmptyIdentifierIsReplacedByAnUpperCaseUuid)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("prefs.json")));
    preferences.setString(QStringLiteral("QM.mirror.machineID"), QString());
    const QString mirror = mirrorMachineID(preferences);
    // A UUID without braces: 32 hex digits and four hyphens.
    EXPECT_EQ(mirror.size(), 36);
    EXPECT_EQ(mirror, mirror.toUpper());
    EXPECT_EQ(mirrorMachineID(preferences), mirror);
    // Making the mirror identifier leaves the fallback one unset. This check must come before
    // fallbackMachineID, which creates and stores it, while storedFallbackMachineID only reads.
    EXPECT_FALSE(storedFallbackMachineID(preferences));
    const QString fallback = fallbackMachineID(preferences);
    EXPECT_NE(fallback, mirror);
    EXPECT_EQ(storedFallbackMachineID(preferences), fallback);
}

} // namespace
} // namespace quillmere::sync
