/*
 * Checks the app's side of the widget host: a D-Bus client with no bus behind it, the launch of
 * the host, and the JSON that carries placed widgets. The launch test uses a real autostart entry
 * in a temporary folder and a shell script in the host's place, whose output file proves that it
 * ran. The JSON tests need neither bus nor process: one sends a widget out and back, the table
 * feeds whole answers to the list decoder.
 */
#include "system/WidgetCenter.h"

#include "support/Patience.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/AutostartEntry.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

TEST(WidgetCenterTest, WithoutAHostNothingIsPlaced)
{
    // No socket exists at this path, so the connection never opens. Its own connection name keeps
    // it apart from the session bus the machine may have.
    DBusWidgetCenter center(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quillmere-bus"),
                                      QStringLiteral("quillmere-test-widgets")));

    // Gives no result to check; the test asks that it returns and leaves the center usable for the
    // next call.
    center.reloadAllTimelines();

    EXPECT_TRUE(QCoro::waitFor(center.placedWidgets()).isEmpty());
}

// Quillmere starts the widget host when widgets are placed (the host keeps its autostart entry
// then), as a login would have; with nothing placed it starts nothing, which would open the
// gallery unasked.
TEST(WidgetCenterTest, TheHostStartsWithQuillmereOnlyWhileWidgetsArePlaced)
{
    QTemporaryDir home;
    const QString started = home.filePath(QStringLiteral("started"));
    const QString host = home.filePath(QStringLiteral("quillmere-widgets"));
    QFile script(host);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // With no arguments `echo` still writes a newline, so a one-byte file means "started, without
    // options" and a missing one (size 0) means "not yet".
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(started).toUtf8());
    // Closing flushes the text, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString configHome = home.filePath(QStringLiteral("config"));

    // Must come before the install below: the same call gives false without the entry and true
    // with it.
    EXPECT_FALSE(startWidgetHostIfPlaced(configHome, host));
    ASSERT_TRUE(AutostartEntry(configHome, widgetHostEntryName()).install(host));
    EXPECT_TRUE(startWidgetHostIfPlaced(configHome, host));
    // Waits for the script's line, not for time: the wait only guards against a hang.
    ASSERT_TRUE(QTest::qWaitFor([&started] { return QFileInfo(started).size() > 0; },
                                quillmere::testing::kPatienceMs));
    QFile arguments(started);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), QByteArray("\n")); // no options: no gallery asked for
}

TEST(WidgetCenterTest, PlacedWidgetRoundTripsThroughJson)
{
    const PlacedWidget widget{QStringLiteral("usage"), QStringLiteral("systemSmall"),
                              QJsonObject{{QStringLiteral("tool"), QStringLiteral("claude")}}};
    EXPECT_EQ(PlacedWidget::fromJson(widget.toJson()), widget);
}

struct ListCase {
    const char* name;
    const char* json;
    QList<PlacedWidget> expected;
};

// A missing "configuration" reads as an empty object, as for "pace" in the first row, but one of
// the wrong type drops its entry. In BadEntrySkipped a missing family, a numeric kind and an array
// configuration each cost one entry, so one of four remains. An answer that is no array, or no
// JSON, gives an empty list.
const ListCase kListCases[] = {
    {"Two",
     R"([{"kind":"usage","family":"systemSmall","configuration":{"tool":"codex"}},
         {"kind":"pace","family":"systemMedium"}])",
     {{QStringLiteral("usage"), QStringLiteral("systemSmall"),
       QJsonObject{{QStringLiteral("tool"), QStringLiteral("codex")}}},
      {QStringLiteral("pace"), QStringLiteral("systemMedium"), QJsonObject{}}}},
    {"BadEntrySkipped",
     R"([{"kind":"usage"},{"kind":1,"family":"systemSmall"},
         {"kind":"pace","family":"systemLarge","configuration":[]},
         {"kind":"rings","family":"systemLarge"}])",
     {{QStringLiteral("rings"), QStringLiteral("systemLarge"), QJsonObject{}}}},
    {"Empty", "[]", {}},
    {"NotAnArray", R"({"kind":"usage","family":"systemSmall"})", {}},
    {"Garbage", "placed: none", {}},
};

class PlacedWidgetListTest : public ::quillmere::testing::TableTest<ListCase> {};

TABLE_TEST_P(PlacedWidgetListTest, DecodesTheHostsAnswer)
{
    EXPECT_EQ(PlacedWidget::listFromJson(GetParam().json), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, PlacedWidgetListTest, kListCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::system
