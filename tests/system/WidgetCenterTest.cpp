#include "system/WidgetCenter.h"

#include "support/TableTest.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

TEST(WidgetCenterTest, WithoutAHostNothingIsPlaced)
{
    DBusWidgetCenter center(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quillmere-bus"),
                                      QStringLiteral("quillmere-test-widgets")));

    center.reloadAllTimelines();

    EXPECT_TRUE(QCoro::waitFor(center.placedWidgets()).isEmpty());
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
