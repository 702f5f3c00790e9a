#include "base/Preferences.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "platform/LogCapture.h"
#include "support/Patience.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace quillmere::base {
namespace {

using ::quillmere::testing::blockedSaveLines;
using ::quillmere::testing::kSaveNoticeCases;
using ::quillmere::testing::messagesStartingWith;
using ::quillmere::testing::SaveNoticeCase;
using ::quillmere::testing::takeSaveSteps;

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
        QTimer::singleShot(quillmere::testing::kPatienceMs, &loop, &QEventLoop::quit);
        loop.exec();
        return seen;
    }

    quillmere::testing::TempHome m_home;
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
                            public ::quillmere::testing::TableRow<TypeCase> {};

TABLE_TEST_P(PreferencesTypeTest, RoundTripsThroughTheFileAndOnlyAsItsType)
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

INSTANTIATE_TABLE(Cases, PreferencesTypeTest, kTypeCases,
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

// A preferences file damaged in one place: the settings that still read are taken over.
struct SalvageCase {
    const char* name;
    const char* contents;
    QStringList keys; // worked out by hand from the damage
};

// Each setting on its own lines, as the store writes them.
const char kWhole[] =
    "{\n"
    "    \"QM.a\": {\n        \"type\": \"bool\",\n        \"value\": true\n    },\n"
    "    \"QM.b\": {\n        \"type\": \"string\",\n        \"value\": \"x, {y}\"\n"
    "    },\n"
    "    \"QM.c\": {\n        \"type\": \"integer\",\n        \"value\": 3\n    }\n"
    "}\n";

QByteArray withoutFirst(const char* text, const char* part)
{
    QByteArray bytes(text);
    const qsizetype at = bytes.indexOf(part);
    Q_ASSERT(at >= 0);
    return bytes.remove(at, static_cast<qsizetype>(qstrlen(part)));
}

const QByteArray kNoClosingBrace = QByteArray(kWhole).chopped(2);
const QByteArray kValueCut = withoutFirst(kWhole, "e\n");   // "tru" in QM.a
const QByteArray kQuoteLost = withoutFirst(kWhole, "g\","); // "string, in QM.b
const QByteArray kCommaLost = withoutFirst(kWhole, "},\n    \"QM.b");

const SalvageCase kSalvageCases[] = {
    {"LastBraceMissing",
     kNoClosingBrace.constData(),
     {QStringLiteral("QM.a"), QStringLiteral("QM.b"), QStringLiteral("QM.c")}},
    {"ValueCut", kValueCut.constData(), {QStringLiteral("QM.b"), QStringLiteral("QM.c")}},
    {"QuoteLost", kQuoteLost.constData(), {QStringLiteral("QM.a"), QStringLiteral("QM.c")}},
    {"MembersRunTogether", kCommaLost.constData(), {QStringLiteral("QM.c")}},
    {"NotAnObject", "[1, 2", {}},
    {"Truncated", "{\"QM.a\": {\"type\":", {}},
};

class PreferencesSalvageTest : public ::quillmere::testing::TableTest<SalvageCase> {
protected:
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(PreferencesSalvageTest, TakesOverTheSettingsThatStillRead)
{
    const SalvageCase& c = GetParam();
    const QString path =
        m_home.write(QStringLiteral(".config/quillmere/preferences.json"), QByteArray(c.contents));
    Preferences preferences(path);
    EXPECT_EQ(preferences.keys(), c.keys);
    if (c.keys.contains(QStringLiteral("QM.b"))) {
        EXPECT_EQ(preferences.string(QStringLiteral("QM.b")), QStringLiteral("x, {y}"));
    }

    // The first change keeps the damaged file aside and writes what was taken over.
    preferences.setInteger(QStringLiteral("QM.d"), 4);
    QFile aside(path + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray(c.contents));
    QStringList written = c.keys;
    written.append(QStringLiteral("QM.d"));
    EXPECT_EQ(Preferences(path).keys(), written);
}

INSTANTIATE_TABLE(Cases, PreferencesSalvageTest, kSalvageCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PreferencesTest, ASecondCorruptionKeepsTheFirstCopy)
{
    const QString path =
        m_home.write(QStringLiteral(".config/quillmere/preferences.json"), "{\"first\": ");
    Preferences(path).setBool(QStringLiteral("QM.a"), true);
    m_home.write(QStringLiteral(".config/quillmere/preferences.json"), "{\"second\": ");
    Preferences(path).setBool(QStringLiteral("QM.b"), true);

    QFile newest(path + QStringLiteral(".corrupt"));
    QFile earlier(path + QStringLiteral(".corrupt.1"));
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(newest.readAll(), QByteArray("{\"second\": "));
    EXPECT_EQ(earlier.readAll(), QByteArray("{\"first\": "));
}

class PreferencesSaveNoticeTest : public ::quillmere::testing::TableTest<SaveNoticeCase> {
protected:
    QTemporaryDir m_dir;
};

// A store whose file cannot be written says so once for each cause, as the storage notice says
// the file, not at every change; a good save in between lets the next failure be said again.
TABLE_TEST_P(PreferencesSaveNoticeTest, SaysAFailedSaveOncePerCause)
{
    const SaveNoticeCase& c = GetParam();
    const QString path = m_dir.filePath(QStringLiteral("config/preferences.json"));
    Preferences preferences(path);
    platform::LogCapture log("quillmere.base");
    qint64 value = 0;
    ASSERT_TRUE(takeSaveSteps(path, c.steps, [&preferences, &value] {
        preferences.setInteger(QStringLiteral("QM.count"), ++value);
    }));
    const QStringList expected =
        blockedSaveLines(path, c.said, QStringLiteral("Preferences not saved: %1"));
    EXPECT_EQ(messagesStartingWith(log.messages(), u"Preferences not saved:"), expected);
    EXPECT_EQ(preferences.integer(QStringLiteral("QM.count")), value); // kept in memory
}

INSTANTIATE_TABLE(Cases, PreferencesSaveNoticeTest, kSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// What stands where a corrupt store's earlier copies go, and each save tried there.
enum class AsideStep {
    FileOntoFolder, // ".corrupt.3" a file, ".corrupt.4" a folder: the oldest copy cannot move on
    FolderOntoFile, // ".corrupt.3" a folder, ".corrupt.4" a file: the same, for another cause
    Clear,          // neither, so the next save keeps the copy and writes
    Corrupt,        // the file damaged again, and a store opened on it
    Save,
};

// The saves of a series and the failures to keep the copy said of them, by their reason.
struct AsideNoticeCase {
    const char* name;
    std::vector<AsideStep> steps;
    std::vector<int> said; // errno of each "Corrupt preferences file not kept aside" line
    bool damagedLeft;      // the damaged file is still in place at the end
};

const AsideNoticeCase kAsideNoticeCases[] = {
    {"RepeatedFailuresAreSaidOnce",
     {AsideStep::FileOntoFolder, AsideStep::Save, AsideStep::Save, AsideStep::Save},
     {EISDIR},
     true},
    {"ANewCauseIsSaidAgain",
     {AsideStep::FileOntoFolder, AsideStep::Save, AsideStep::Save, AsideStep::FolderOntoFile,
      AsideStep::Save, AsideStep::Save},
     {EISDIR, ENOTDIR},
     true},
    {"AFailureAfterASuccessIsSaidAgain",
     {AsideStep::FileOntoFolder, AsideStep::Save, AsideStep::Clear, AsideStep::Save,
      AsideStep::Corrupt, AsideStep::FileOntoFolder, AsideStep::Save, AsideStep::Save},
     {EISDIR, EISDIR},
     true},
    {"AKeptCopySaysNothing", {AsideStep::Clear, AsideStep::Save, AsideStep::Save}, {}, false},
};

class PreferencesAsideNoticeTest : public ::quillmere::testing::TableTest<AsideNoticeCase> {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("config/preferences.json")); }

    // Puts what `step` names where the copies go; false when it could not.
    bool arrange(AsideStep step)
    {
        const QString third = path() + QStringLiteral(".corrupt.3");
        const QString fourth = path() + QStringLiteral(".corrupt.4");
        for (const QString& copy : {third, fourth}) {
            if (!QFileInfo(copy).isDir()) {
                QFile::remove(copy);
            } else if (!QDir(copy).removeRecursively()) {
                return false;
            }
        }
        switch (step) {
        case AsideStep::FileOntoFolder:
            return QFile(third).open(QIODevice::WriteOnly) && QDir().mkpath(fourth);
        case AsideStep::FolderOntoFile:
            return QDir().mkpath(third) && QFile(fourth).open(QIODevice::WriteOnly);
        case AsideStep::Clear:
            return true;
        case AsideStep::Corrupt:
            return corrupt();
        case AsideStep::Save:
            break;
        }
        return false;
    }

    // Damages the file and opens a store on it, which keeps it aside before its first write.
    bool corrupt()
    {
        QFile file(path());
        if (!QDir().mkpath(QFileInfo(path()).absolutePath()) ||
            !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(kDamaged) != kDamaged.size()) {
            return false;
        }
        file.close();
        m_preferences.emplace(path());
        return true;
    }

    QString said(int error) const
    {
        return QStringLiteral("Corrupt preferences file not kept aside, so not saving: Could not "
                              "keep an earlier copy of %1: %2.")
            .arg(path(), QString::fromLocal8Bit(std::strerror(error)));
    }

    static inline const QByteArray kDamaged = QByteArrayLiteral("{\"QM.count\": ");
    QTemporaryDir m_dir;
    std::optional<Preferences> m_preferences;
};

// A corrupt file that cannot be kept aside, so nothing is saved, is said once for each cause
// rather than at every change; a kept copy in between lets the next failure be said again.
TABLE_TEST_P(PreferencesAsideNoticeTest, SaysACopyNotKeptOncePerCause)
{
    const AsideNoticeCase& c = GetParam();
    ASSERT_TRUE(corrupt());
    platform::LogCapture log("quillmere.base");
    qint64 value = 0;
    for (const AsideStep step : c.steps) {
        if (step == AsideStep::Save) {
            m_preferences->setInteger(QStringLiteral("QM.count"), ++value);
        } else {
            ASSERT_TRUE(arrange(step));
        }
    }
    QStringList expected;
    for (const int error : c.said) {
        expected.append(said(error));
    }
    EXPECT_EQ(messagesStartingWith(log.messages(), u"Corrupt preferences file not kept aside"),
              expected);
    EXPECT_EQ(m_preferences->integer(QStringLiteral("QM.count")), value); // kept in memory
    // The file is replaced only once its copy is kept.
    EXPECT_EQ(readFile(path()) == kDamaged, c.damagedLeft);
}

INSTANTIATE_TABLE(Cases, PreferencesAsideNoticeTest, kAsideNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::base
