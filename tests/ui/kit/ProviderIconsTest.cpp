/*
 * Checks that tools and agents have pictures that really draw something. Tool artwork is painted
 * on a small transparent image and judged by how many pixels it covers, so a blank or solid
 * picture shows up; for agents only the presence of an image is asked.
 */
#include "agents/AgentSetup.h"
#include "core/ToolID.h"
#include "ui/kit/ProviderTabLabel.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/settings/system/AgentSetupPane.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

// Counts the pixels a template drawing of the tool's artwork covers.
int coveredPixels(const QString& toolKey)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // Starting transparent means that any pixel with alpha above 0 comes from the icon.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintProviderIcon(painter, QRectF(0, 0, 32, 32), toolKey, Qt::black, 1.0);
    painter.end();
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            covered += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return covered;
}

TEST(ProviderIconsTest, EveryToolHasArtworkThatDrawsAShape)
{
    for (const core::ToolID tool : core::allToolIDs()) {
        const QString key = core::toRaw(tool);
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(QSvgRenderer(providerIconFile(key)).isValid());
        // Neither blank nor a filled square: a glyph.
        const int covered = coveredPixels(key);
        // Of the 1024 pixels, more than 51 and fewer than 921 must be covered.
        EXPECT_GT(covered, 32 * 32 / 20);
        EXPECT_LT(covered, 32 * 32 * 9 / 10);
        EXPECT_TRUE(menubar::providerIcon(tool, Qt::red, 15, 2.0).has_value());
    }
}

TEST(ProviderIconsTest, AnUnknownToolDrawsNothing)
{
    EXPECT_EQ(coveredPixels(QStringLiteral("nosuchtool")), 0);
}

TEST(ProviderIconsTest, EveryNamedAgentHasItsPictureAndOtherKeepsBraces)
{
    using Agent = agents::AgentSetup::Agent;
    // Walks the enum by number, so it relies on the values from claudeCode to other having no
    // gaps; an agent added after other would not be reached.
    for (int raw = static_cast<int>(Agent::claudeCode); raw <= static_cast<int>(Agent::other);
         ++raw) {
        const auto agent = static_cast<Agent>(raw);
        SCOPED_TRACE(raw);
        const settings::AgentMark mark{agent, 20.0};
        EXPECT_EQ(mark.hasImage(), agent != Agent::other);
    }
}

} // namespace
} // namespace quillmere::ui::kit
