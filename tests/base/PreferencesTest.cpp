#include "base/Preferences.h"

#include "base/Paths.h"
#include "support/TempHome.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quillmere::base {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QString filePath() const { return paths::configFolder() + QStringLiteral("/preferences.json"); }

    // Runs the event loop until `preferences` announces `key`; false when inotify never told us.
    static bool waitForChange(Preferences& preferences, const QString& key)
    {
        QEventLoop loop;
        bool seen = false;
        QObject::connect(&preferences, &Preferences::changed, &loop,
                         [&](const QString& changedKey) {
                             if (changedKey == key) {
                                 seen = true;
                                 loop.quit();
                             }
                         });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        return seen;
    }

    testing::TempHome m_home;
};

// One write and the reads a second store on the same file makes of it.
struct TypeCase {
    const char* name;
    std::function<void(Preferences&)> write;
    std::function<bool(const Preferences&)> readsBack;
};

const QString kKey = QStringLiteral("QM.value");

const TypeCase kTypeCases[] = {
    {"Bool", [](Preferences& p) { p.setBool(kKey, true); },
     [](const Preferences& p) { return p.boolValue(kKey) == true && !p.integer(kKey); }},
    {"Integer", [](Preferences& p) { p.setInteger(kKey, 9007199254740993LL); },
     [](const Preferences& p) {
         return p.integer(kKey) == 9007199254740993LL &&
                p.doubleValue(kKey) == 9007199254740992.0 && !p.string(kKey) && !p.boolValue(kKey);
     }},
    {"Double", [](Preferences& p) { p.setDouble(kKey, 3.0); },
     [](const Preferences& p) { return p.doubleValue(kKey) == 3.0 && !p.integer(kKey); }},
    {"String", [](Preferences& p) { p.setString(kKey, QStringLiteral("caf\u00e9/x")); },
     [](const Preferences& p) {
         return p.string(kKey) == QStringLiteral("caf\u00e9/x") && !p.data(kKey);
     }},
    {"Data", [](Preferences& p) { p.setData(kKey, QByteArray("\x00\xff\x10", 3)); },
     [](const Preferences& p) {
         return p.data(kKey) == QByteArray("\x00\xff\x10", 3) && !p.string(kKey);
     }},
    {"Date", [](Preferences& p) { p.setDate(kKey, Instant::fromSecondsSince1970(1.8e9 + 0.25)); },
     [](const Preferences& p) {
         return p.date(kKey) == Instant::fromSecondsSince1970(1.8e9 + 0.25) && !p.doubleValue(kKey);
     }},
    {"Array",
     [](Preferences& p) {
         p.setArray(kKey, QJsonArray{1, QStringLiteral("a")});
     },
     [](const Preferences& p) {
         return p.array(kKey) == QJsonArray{1, QStringLiteral("a")} && !p.dictionary(kKey);
     }},
    {"Dictionary",
     [](Preferences& p) {
         p.setDictionary(kKey, QJsonObject{{QStringLiteral("k"), true}});
     },
     [](const Preferences& p) {
         return p.dictionary(kKey) == QJsonObject{{QStringLiteral("k"), true}} && !p.array(kKey);
     }},
};

class PreferencesTypeTest : public PreferencesTest,
                            public ::testing::WithParamInterface<TypeCase> {};

TEST_P(PreferencesTypeTest, RoundTripsThroughTheFileAndOnlyAsItsType)
{
    {
        Preferences writer(filePath());
        GetParam().write(writer);
        EXPECT_TRUE(GetParam().readsBack(writer));
    }
    const Preferences reader(filePath());
    EXPECT_TRUE(reader.contains(kKey));
    EXPECT_TRUE(GetParam().readsBack(reader));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreferencesTypeTest, ::testing::ValuesIn(kTypeCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PreferencesTest, AbsentKeyReadsAsAbsent)
{
    const Preferences preferences(filePath());
    EXPECT_FALSE(preferences.boolValue(QStringLiteral("QM.none")));
    EXPECT_FALSE(preferences.contains(QStringLiteral("QM.none")));
    EXPECT_TRUE(preferences.keys().isEmpty());
}

TEST_F(PreferencesTest, AnnouncesEachKeyOnlyWhenItsValueChanges)
{
    Preferences preferences(filePath());
    QStringList announced;
    QObject::connect(&preferences, &Preferences::changed, &preferences,
                     [&](const QString& key) { announced.append(key); });

    preferences.setInteger(QStringLiteral("QM.a"), 1);
    preferences.setInteger(QStringLiteral("QM.a"), 1);
    preferences.setString(QStringLiteral("QM.b"), QStringLiteral("x"));
    preferences.setInteger(QStringLiteral("QM.a"), 2);
    preferences.setDouble(QStringLiteral("QM.a"), 2.0); // same number, another type
    preferences.setDouble(QStringLiteral("QM.c"), std::numeric_limits<double>::quiet_NaN());
    preferences.remove(QStringLiteral("QM.b"));
    preferences.remove(QStringLiteral("QM.b"));

    EXPECT_EQ(announced,
              (QStringList{QStringLiteral("QM.a"), QStringLiteral("QM.b"), QStringLiteral("QM.a"),
                           QStringLiteral("QM.a"), QStringLiteral("QM.b")}));
    EXPECT_EQ(preferences.keys(), QStringList{QStringLiteral("QM.a")});
}

TEST_F(PreferencesTest, SameValueAfterReloadIsNoChange)
{
    Preferences(filePath()).setDouble(QStringLiteral("QM.d"), 4.0);
    Preferences preferences(filePath());
    bool announced = false;
    QObject::connect(&preferences, &Preferences::changed, &preferences, [&] { announced = true; });
    preferences.setDouble(QStringLiteral("QM.d"), 4.0);
    EXPECT_FALSE(announced);
}

TEST_F(PreferencesTest, PicksUpAnotherInstancesWrites)
{
    Preferences watching(filePath());
    Preferences other(filePath());

    other.setInteger(QStringLiteral("QM.first"), 5);
    ASSERT_TRUE(waitForChange(watching, QStringLiteral("QM.first")));
    EXPECT_EQ(watching.integer(QStringLiteral("QM.first")), 5);

    // The file was renamed over: the watch must have been armed again.
    other.setString(QStringLiteral("QM.second"), QStringLiteral("two"));
    ASSERT_TRUE(waitForChange(watching, QStringLiteral("QM.second")));
    EXPECT_EQ(watching.string(QStringLiteral("QM.second")), QStringLiteral("two"));
}

TEST_F(PreferencesTest, CorruptFileReadsAsEmptyAndIsKeptAsideOnFirstWrite)
{
    const QByteArray corrupt("{\"QM.a\": {\"type\":");
    m_home.write(QStringLiteral(".config/quillmere/preferences.json"), corrupt);

    Preferences preferences(filePath());
    EXPECT_TRUE(preferences.keys().isEmpty());
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), corrupt); // untouched until the first change
    file.close();

    preferences.setBool(QStringLiteral("QM.b"), true);
    QFile aside(filePath() + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), corrupt);
    EXPECT_EQ(Preferences(filePath()).boolValue(QStringLiteral("QM.b")), true);
}

TEST_F(PreferencesTest, MalformedEntriesReadAsAbsent)
{
    m_home.write(QStringLiteral(".config/quillmere/preferences.json"),
                 R"({"QM.plain": 3, "QM.text": {"type":"integer","value":"3"},
                     "QM.fraction": {"type":"integer","value":3.5},
                     "QM.badData": {"type":"data","value":"!!"}})");
    const Preferences preferences(filePath());
    EXPECT_FALSE(preferences.integer(QStringLiteral("QM.plain")));
    EXPECT_FALSE(preferences.integer(QStringLiteral("QM.text")));
    EXPECT_FALSE(preferences.integer(QStringLiteral("QM.fraction")));
    EXPECT_FALSE(preferences.data(QStringLiteral("QM.badData")));
}

} // namespace
} // namespace quillmere::base
