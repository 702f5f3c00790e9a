#include "widgets/extension/WidgetViews.h"

#include "support/TestPaths.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <QFile>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::widgets::extension {
namespace {

// The fixture's payload, with its one deliberately long account name shortened.
WidgetPayload ordinaryPayload()
{
    QFile file(quillmere::testing::fixturesDir() + QStringLiteral("/widgets/payload-fresh.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::optional<WidgetPayload> payload = WidgetPayload::decode(file.readAll());
    EXPECT_TRUE(payload.has_value());
    for (WidgetToolSnapshot& snapshot : payload->tools) {
        if (snapshot.accountSlug == QStringLiteral("work")) {
            snapshot.displayName = QStringLiteral("Claude \u00B7 Work");
        }
        if (snapshot.toolID == QStringLiteral("openrouter")) {
            snapshot.displayName = QStringLiteral("Router");
        }
    }
    return *payload;
}

QPalette palette(bool dark)
{
    QPalette result;
    result.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF2, 0xF2, 0xF2));
    result.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    result.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xF0));
    return result;
}

struct ViewCase {
    WidgetKind kind;
    WidgetFamily family;
    QJsonObject configuration;
    bool dark;
    double fontScale;
};

std::string viewCaseName(const ViewCase& c)
{
    const QString name = toRaw(c.kind).mid(9) + toRaw(c.family) +
                         (c.configuration.isEmpty() ? QString() : QStringLiteral("Configured")) +
                         (c.dark ? QStringLiteral("Dark") : QStringLiteral("Light")) +
                         (c.fontScale > 1 ? QStringLiteral("Large") : QStringLiteral("Usual"));
    return name.toStdString();
}

std::vector<ViewCase> viewCases()
{
    const QJsonObject enhanced{{QStringLiteral("tool"), QStringLiteral("codex")},
                               {QStringLiteral("style"), QStringLiteral("enhanced")}};
    const QJsonObject oneProvider{{QStringLiteral("provider"), QStringLiteral("claude")},
                                  {QStringLiteral("limit"), QStringLiteral("fiveHour")}};
    std::vector<ViewCase> cases;
    for (const WidgetDescription& widget : widgetBundle()) {
        for (const WidgetFamily family : widget.families) {
            for (const bool dark : {false, true}) {
                for (const double scale : {1.0, 1.25}) {
                    cases.push_back({widget.kind, family, {}, dark, scale});
                    if (widget.kind == WidgetKind::Focus) {
                        cases.push_back({widget.kind, family, enhanced, dark, scale});
                    }
                    if (widget.kind == WidgetKind::AccountsLimit) {
                        cases.push_back({widget.kind, family, oneProvider, dark, scale});
                    }
                }
            }
        }
    }
    return cases;
}

class WidgetViewsTest : public ::testing::TestWithParam<ViewCase> {};

// Every widget in every size, light and dark, at the usual and a larger desktop font: drawn
// whole, nothing cut. The images are kept for a look.
TEST_P(WidgetViewsTest, DrawsOrdinaryDataWithoutCuttingAnyText)
{
    const ViewCase& c = GetParam();
    const auto payload = std::make_shared<const WidgetPayload>(ordinaryPayload());
    const WidgetEntry entry = WidgetEntry::make(
        c.kind, c.configuration, payload, WidgetStore::ReadStatus::Ok, payload->updatedAt + 120);
    ASSERT_FALSE(entryMessage(entry)) << entryMessage(entry)->title.toStdString();
    const int before = paint::elisionCount();
    const QImage image = renderWidget(entry, c.family, WidgetStyle{palette(c.dark), c.fontScale});
    EXPECT_EQ(paint::elisionCount() - before, 0);
    EXPECT_EQ(image.size(), familySize(c.family) * 2);
    image.save(quillmere::testing::renderFile(QString::fromStdString(viewCaseName(c)) +
                                              QStringLiteral(".png")));
}

INSTANTIATE_TEST_SUITE_P(Cases, WidgetViewsTest, ::testing::ValuesIn(viewCases()),
                         [](const auto& testCase) { return viewCaseName(testCase.param); });

TEST(WidgetViewsMessageTest, MessagesFitEveryFamily)
{
    for (const WidgetFamily family : {WidgetFamily::Small, WidgetFamily::Medium}) {
        const WidgetEntry entry = WidgetEntry::make(
            WidgetKind::Focus, {}, std::make_shared<const WidgetPayload>(WidgetPayload::empty()),
            WidgetStore::ReadStatus::NoContainer, kNow);
        const int before = paint::elisionCount();
        renderWidget(entry, family, WidgetStyle{palette(false), 1.25});
        EXPECT_EQ(paint::elisionCount() - before, 0) << toRaw(family).toStdString();
    }
}

} // namespace
} // namespace quillmere::widgets::extension
