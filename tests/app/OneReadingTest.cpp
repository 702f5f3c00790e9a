#include "agents/AgentLimits.h"
#include "app/TrayMenu.h"
#include "base/JsonTextWriter.h"
#include "base/NumberTexts.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "model/AppViewModelFixture.h"
#include "services/AppUpdater.h"
#include "ui/kit/UsageCard.h"
#include "ui/menubar/NotchIslandView.h"
#include "ui/popover/PopoverContentView.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/ToolRecords.h"

#include <QByteArray>
#include <QCoroTask>
#include <QLabel>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

// One reading read by every surface at the same moment: Z.ai's week at 61.5 %, resetting in
// 2d 23h 59m. Each surface that writes a whole percent writes 61%, each that writes the
// countdown writes 2d 23h, and what the widgets and the tool server get is the reading itself.

namespace quillmere::app::testing {
namespace {

using core::ToolID;

constexpr double kUsed = 61.5;
constexpr double kResetIn = 2 * 86400.0 + 23 * 3600.0 + 59 * 60.0;

class OneReadingTest : public AppViewModelFixture {
protected:
    OneReadingTest()
    {
        core::ProviderMeter week;
        week.id = QStringLiteral("weekly");
        week.label = QStringLiteral("Weekly");
        week.used = kUsed;
        week.resetAt = m_clock.now() + kResetIn;
        week.windowSeconds = 604800;
        core::ProviderUsageSnapshot snapshot;
        snapshot.meters = {week};
        snapshot.menuBarMeterID = week.id;
        snapshot.refreshedAt = m_clock.now();
        m_service->outcomes.push_back({snapshot, core::ProviderConnectionState::ok(), false});
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            return tool == ToolID::Zai ? genericProvider(tool, m_service) : nullptr;
        };
        model().setEnabledToolIDs({ToolID::Zai});
        model().setMenuBarEnabledToolIDs({ToolID::Zai});
        model().setToolOrder({ToolID::Zai});
        QCoro::waitFor(model().provider(ToolID::Zai)->refresh());
    }

    // What the view writes: its labels, and the percent and reset line its cards draw.
    static QStringList shownTexts(const QWidget& view)
    {
        QStringList texts;
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        for (const ui::kit::UsageCard* card : view.findChildren<ui::kit::UsageCard*>()) {
            const ui::kit::UsageCardFigures figures = card->figures();
            texts.append(figures.percentReadout);
            QString reset;
            for (const ui::kit::UsageCardRun& run : figures.resetLine) {
                reset += run.text;
            }
            texts.append(reset);
        }
        return texts;
    }

    // Z.ai's record in the widget payload, which the tool server reads.
    std::optional<widgets::WidgetToolSnapshot> zaiRecord()
    {
        for (const widgets::WidgetToolSnapshot& record :
             widgets::publisher::toolSnapshots({model(), m_clock.now()})) {
            if (record.toolID == QStringLiteral("zai")) {
                return record;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<core::testing_support::FakeUsageService> m_service =
        std::make_shared<core::testing_support::FakeUsageService>();
};

TEST_F(OneReadingTest, EverySurfaceWritesTheSameFigures)
{
    const core::ToolProvider* zai = model().provider(ToolID::Zai);
    ASSERT_NE(zai, nullptr);
    ASSERT_TRUE(zai->hasUsableReading());

    // The tray: its label, its tool tip and the figure in its icon.
    TrayMenu tray(model(), m_preferences, m_clock);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Z.ai: 61%"));
    ASSERT_EQ(tray.trayContent().readings.size(), 1);
    EXPECT_EQ(tray.trayContent().readings[0].figure, QStringLiteral("61"));

    // The island's ears.
    EXPECT_EQ(ui::menubar::notchLeadReading(model()).text, QStringLiteral("61%"));

    // The popover's card.
    model().setSelectedToolID(ToolID::Zai);
    ui::popover::PopoverContentView popover(model(), services::AppUpdater::shared(), m_preferences,
                                            m_clock);
    popover.rebuild();
    const QStringList shown = shownTexts(popover);
    EXPECT_TRUE(shown.contains(QStringLiteral("61%"))) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("62%"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [](const QString& text) {
        return text.contains(u"2d 23h");
    })) << shown.join(u'|').toStdString();

    // The widget payload and, from it, the tool server.
    const std::optional<widgets::WidgetToolSnapshot> record = zaiRecord();
    ASSERT_TRUE(record);
    EXPECT_DOUBLE_EQ(record->usagePercent, kUsed);
    EXPECT_EQ(record->menuBarText, QStringLiteral("61%"));
    EXPECT_EQ(widgets::formatPercentText(false, record->usagePercent), QStringLiteral("61%"));
    const agents::AgentLimits::Account account =
        agents::AgentLimits::Account::fromSnapshot(*record);
    ASSERT_FALSE(account.windows.isEmpty());
    EXPECT_DOUBLE_EQ(agents::AgentLimits::percentValue(account.windows[0].usedPercent), kUsed);
    ASSERT_TRUE(account.windows[0].resetAt);
    EXPECT_EQ(agents::AgentLimits::durationText(*account.windows[0].resetAt - m_clock.now()),
              QStringLiteral("2d 23h"));
    EXPECT_EQ(widgets::formatCompactDuration(*account.windows[0].resetAt - m_clock.now()),
              QStringLiteral("2d 23h"));
}

// A balance no server can mean.
core::ProviderMeter absurdBalance(const QString& id, double figure)
{
    core::ProviderMeter money;
    money.id = id;
    money.label = QStringLiteral("Balance");
    money.kind = core::ProviderMeter::Kind::DollarValue;
    money.used = figure;
    return money;
}

// What each surface shows of Z.ai: the tray's tool tip, the popover's texts, the widget
// payload's record and the tool server's answer.
struct Surfaces {
    QString tray;
    QString popover;
    widgets::WidgetToolSnapshot record;
    QByteArray answer;
};

class AbsurdFigureSurfacesTest : public OneReadingTest {
protected:
    // The surfaces once `reading` has come, 900 s after the first one.
    Surfaces afterReading(core::ProviderUsageSnapshot reading)
    {
        m_clock.advance(900);
        reading.refreshedAt = m_clock.now();
        m_service->outcomes = {{reading, core::ProviderConnectionState::ok(), false}};
        QCoro::waitFor(model().provider(ToolID::Zai)->refresh());
        Surfaces surfaces;
        surfaces.tray = TrayMenu(model(), m_preferences, m_clock).toolTip();
        model().setSelectedToolID(ToolID::Zai);
        ui::popover::PopoverContentView popover(model(), services::AppUpdater::shared(),
                                                m_preferences, m_clock);
        popover.rebuild();
        surfaces.popover = shownTexts(popover).join(u'|');
        const std::optional<widgets::WidgetToolSnapshot> record = zaiRecord();
        EXPECT_TRUE(record);
        surfaces.record = record.value_or(widgets::WidgetToolSnapshot{});
        base::json::JsonTextWriter answer;
        agents::AgentLimits::writeResult(
            answer, agents::AgentLimits::Tool::GetLimits,
            {agents::AgentLimits::Account::fromSnapshot(surfaces.record)}, m_clock.now(),
            m_clock.now(), QStringLiteral("test"));
        surfaces.answer = answer.take();
        return surfaces;
    }

    static void expectNoBalance(const Surfaces& surfaces)
    {
        for (const widgets::WidgetMeter& meter :
             surfaces.record.meters.value_or(QList<widgets::WidgetMeter>{})) {
            EXPECT_NE(meter.label, QStringLiteral("Balance"));
        }
        EXPECT_FALSE(surfaces.popover.contains(u"Balance")) << surfaces.popover.toStdString();
        EXPECT_FALSE(surfaces.popover.contains(u"inf")) << surfaces.popover.toStdString();
        EXPECT_FALSE(surfaces.answer.contains("inf")) << surfaces.answer.toStdString();
        EXPECT_FALSE(surfaces.answer.contains("Balance")) << surfaces.answer.toStdString();
    }
};

// A later reading whose every figure is absurd (infinite, 1e308) is refused everywhere alike:
// the tray, the popover, the widget payload and the tool server keep the last reading, no text
// prints the figure, and the popover and the tool server say the reading is old, as after a
// failed fetch.
TEST_F(AbsurdFigureSurfacesTest, AnAbsurdFigureChangesNoSurface)
{
    core::ProviderUsageSnapshot absurd =
        *m_service->outcomes.front().snapshot; // the reading every surface showed
    absurd.meters.first().used = std::numeric_limits<double>::infinity();
    absurd.meters.append(
        absurdBalance(QStringLiteral("money1"), std::numeric_limits<double>::infinity()));
    absurd.meters.append(absurdBalance(QStringLiteral("money2"), 1e308));
    const Surfaces surfaces = afterReading(absurd);

    EXPECT_EQ(surfaces.tray, QStringLiteral("Z.ai: 61%"));
    EXPECT_TRUE(surfaces.popover.contains(u"61%")) << surfaces.popover.toStdString();
    EXPECT_TRUE(surfaces.popover.contains(u"Not updating \u00b7 Last updated 15m ago"))
        << surfaces.popover.toStdString();
    EXPECT_DOUBLE_EQ(surfaces.record.usagePercent, kUsed);
    EXPECT_TRUE(surfaces.answer.contains("\"stale\":true")) << surfaces.answer.toStdString();
    EXPECT_TRUE(surfaces.answer.contains("\"ageSeconds\":900")) << surfaces.answer.toStdString();
    expectNoBalance(surfaces);
}

// A later reading with one absurd figure beside a good one is taken everywhere alike without it:
// the week moves on to 70 % on every surface, and no surface shows the balance or calls the
// reading old.
TEST_F(AbsurdFigureSurfacesTest, AnAbsurdFigureIsLeftOutOfEverySurface)
{
    core::ProviderUsageSnapshot mixed = *m_service->outcomes.front().snapshot;
    mixed.meters.first().used = 70;
    mixed.meters.append(absurdBalance(QStringLiteral("money"), 1e308));
    const Surfaces surfaces = afterReading(mixed);

    EXPECT_EQ(surfaces.tray, QStringLiteral("Z.ai: 70%"));
    EXPECT_TRUE(surfaces.popover.contains(u"70%")) << surfaces.popover.toStdString();
    EXPECT_FALSE(surfaces.popover.contains(u"Not updating")) << surfaces.popover.toStdString();
    EXPECT_DOUBLE_EQ(surfaces.record.usagePercent, 70);
    EXPECT_TRUE(surfaces.answer.contains("\"usedPercent\":70")) << surfaces.answer.toStdString();
    EXPECT_FALSE(surfaces.answer.contains("\"stale\":true")) << surfaces.answer.toStdString();
    expectNoBalance(surfaces);
}

} // namespace
} // namespace quillmere::app::testing
