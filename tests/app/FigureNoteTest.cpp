#include "agents/AgentLimits.h"
#include "app/TrayMenu.h"
#include "base/JsonTextWriter.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "model/AppViewModelFixture.h"
#include "providers/fireworks/FireworksPayloads.h"
#include "providers/fireworks/FireworksService.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "sync/OtherMacAccounts.h"
#include "ui/menubar/HomeOverviewView.h"
#include "ui/menubar/NotchIslandView.h"
#include "ui/menubar/OtherMacAccountCard.h"
#include "ui/onboarding/ToolDetection.h"
#include "ui/popover/PopoverFitWindow.h"
#include "ui/popover/RemoteInfoCards.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/ToolRecords.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

// Fireworks' 30-day spend counts one currency and leaves the items in others out. Every surface
// that shows the sum shows that it does: the tray's tool tip, the island, the home overview's
// value line, the widget record, the tool server's answer, onboarding and the cards of another
// computer that mirrors the account.

namespace quillmere::app::testing {
namespace {

using core::ToolID;

const QString kNote = QStringLiteral("Leaves out items in EUR, GBP");

class FigureNoteTest : public AppViewModelFixture {
protected:
    FigureNoteTest()
    {
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            return tool == ToolID::Fireworks ? genericProvider(tool, m_service) : nullptr;
        };
    }

    // Fireworks shows a spend of $12.50, with `others` left out of it.
    void spend(const QStringList& others)
    {
        providers::fireworks::FireworksService fireworks(m_clock, m_preferences);
        providers::fireworks::FireworksPayloads::Spend spend;
        spend.amount = 12.5;
        spend.currencyCode = QStringLiteral("USD");
        spend.otherCurrencies = others;
        m_service->outcomes = {{fireworks.snapshot(spend, QStringLiteral("acme-prod")),
                                core::ProviderConnectionState::ok(), false}};
        model().setEnabledToolIDs({ToolID::Fireworks});
        model().setMenuBarEnabledToolIDs({ToolID::Fireworks});
        model().setToolOrder({ToolID::Fireworks});
        QCoro::waitFor(model().provider(ToolID::Fireworks)->refresh());
    }

    widgets::WidgetToolSnapshot record()
    {
        for (const widgets::WidgetToolSnapshot& tool :
             widgets::publisher::toolSnapshots({model(), m_clock.now()})) {
            if (tool.toolID == QStringLiteral("fireworks")) {
                return tool;
            }
        }
        ADD_FAILURE() << "no Fireworks record";
        return {};
    }

    QByteArray answer()
    {
        base::json::JsonTextWriter writer;
        agents::AgentLimits::writeResult(writer, agents::AgentLimits::Tool::GetLimits,
                                         {agents::AgentLimits::Account::fromSnapshot(record())},
                                         m_clock.now(), m_clock.now(), QStringLiteral("test"));
        return writer.take();
    }

    // The account as another computer that mirrors it reads it.
    sync::OtherMacAccounts::Account mirrored()
    {
        sync::OtherMacAccounts::Account account;
        account.id = QStringLiteral("remote:desk/fireworks");
        account.tool = record();
        account.machineID = QStringLiteral("desk");
        account.macName = QStringLiteral("Desk");
        account.measuredAt = m_clock.now();
        account.isConnected = true;
        return account;
    }

    std::shared_ptr<core::testing_support::FakeUsageService> m_service =
        std::make_shared<core::testing_support::FakeUsageService>();
};

// The value line's label and value, and the mark and tool tip it carries for its note.
struct ValueLineShown {
    bool found = false;
    bool marked = false;
    QString toolTip;
};

ValueLineShown valueLine(const QWidget& root, const QString& name)
{
    const QWidget* line = root.findChild<QWidget*>(name);
    if (!line) {
        return {};
    }
    return {true, line->findChild<QWidget*>(QStringLiteral("valueNote")) != nullptr,
            line->toolTip()};
}

TEST_F(FigureNoteTest, EverySurfaceThatShowsTheSumSaysWhatItLeavesOut)
{
    spend({QStringLiteral("EUR"), QStringLiteral("GBP")});
    ASSERT_TRUE(model().provider(ToolID::Fireworks)->hasUsableReading());

    // The tray's tool tip, with the figure; the icon draws only percents.
    EXPECT_EQ(TrayMenu(model(), m_preferences, m_clock).toolTip(),
              QStringLiteral("Fireworks: $12.50 \u00B7 Leaves out items in EUR, GBP"));

    // The island's ears, and the head's tool tip naming the tool.
    EXPECT_EQ(ui::menubar::notchLeadReading(model()).text, QStringLiteral("$12.50"));
    EXPECT_EQ(ui::menubar::NotchReading::notesText({ui::menubar::notchLeadReading(model())}),
              QStringLiteral("Fireworks: Leaves out items in EUR, GBP"));

    // The home overview's one-line value row: the figure, a mark, the note as its tool tip.
    ui::menubar::HomeOverviewView overview(model(), m_preferences, false);
    const ValueLineShown home = valueLine(overview, QStringLiteral("overview.value"));
    EXPECT_TRUE(home.found);
    EXPECT_TRUE(home.marked);
    EXPECT_EQ(home.toolTip, kNote);

    // The widget record the desktop widgets draw from, and the tool server's answer.
    EXPECT_EQ(record().menuBarText, QStringLiteral("$12.50"));
    EXPECT_EQ(record().menuBarNote(), kNote);
    const QByteArray answered = answer();
    EXPECT_TRUE(answered.contains(R"({"label":"Last 30 days","note":"Leaves out items in EUR, )"
                                  R"(GBP","value":"$12.50"})"))
        << answered.toStdString();

    // Onboarding's live reading.
    EXPECT_EQ(ui::onboarding::toolReadingText(ToolID::Fireworks, model()),
              QStringLiteral("$12.50"));
    EXPECT_EQ(ui::onboarding::toolReadingNote(ToolID::Fireworks, model()), kNote);

    // Another computer that mirrors the account: its overview card and its details card.
    ui::menubar::OtherMacAccountCard card(mirrored(), m_clock.now(), {}, {}, m_preferences);
    const ValueLineShown remote = valueLine(card, QStringLiteral("otherMacCard.headline"));
    EXPECT_TRUE(remote.found);
    EXPECT_TRUE(remote.marked);
    EXPECT_EQ(remote.toolTip, kNote);
    ui::popover::RemoteDetailsCard details(*record().meters, std::nullopt);
    const QList<QLabel*> notes = details.findChildren<QLabel*>(QStringLiteral("meterNote"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first()->text(), kNote);
}

TEST_F(FigureNoteTest, ASumInOneCurrencyCarriesNoNoteAnywhere)
{
    spend({});
    EXPECT_EQ(TrayMenu(model(), m_preferences, m_clock).toolTip(),
              QStringLiteral("Fireworks: $12.50"));
    EXPECT_EQ(ui::menubar::NotchReading::notesText({ui::menubar::notchLeadReading(model())}),
              QString());
    ui::menubar::HomeOverviewView overview(model(), m_preferences, false);
    const ValueLineShown home = valueLine(overview, QStringLiteral("overview.value"));
    EXPECT_TRUE(home.found);
    EXPECT_FALSE(home.marked);
    EXPECT_EQ(home.toolTip, QString());
    EXPECT_EQ(record().menuBarNote(), std::nullopt);
    EXPECT_FALSE(answer().contains("\"note\"")) << answer().toStdString();
    EXPECT_EQ(ui::onboarding::toolReadingNote(ToolID::Fireworks, model()), std::nullopt);
    ui::menubar::OtherMacAccountCard card(mirrored(), m_clock.now(), {}, {}, m_preferences);
    EXPECT_FALSE(valueLine(card, QStringLiteral("otherMacCard.headline")).marked);
    ui::popover::RemoteDetailsCard details(*record().meters, std::nullopt);
    EXPECT_TRUE(details.findChildren<QLabel*>(QStringLiteral("meterNote")).isEmpty());
}

class FigureNoteLookTest : public FigureNoteTest,
                           public ::quillmere::testing::TableRow<ui::popover::PopoverLook> {};

// The overview's mark is 10 points square, after the value and level with it, inside the card.
TABLE_TEST_P(FigureNoteLookTest, TheOverviewsMarkFollowsTheValueOnItsLine)
{
    const ui::popover::PopoverLook& c = GetParam();
    spend({QStringLiteral("EUR")});
    ui::popover::PopoverFitWindow fit(c);
    auto* overview = new ui::menubar::HomeOverviewView(model(), m_preferences, false, &fit.window);
    fit.layout->addWidget(overview);
    fit.window.setFixedWidth(fit.innerWidth() + 16);
    fit.window.adjustSize();
    const QString path = quillmere::testing::renderFile(
        QStringLiteral("overview-figure-note-%1.png").arg(QString::fromLatin1(c.name)));
    EXPECT_TRUE(fit.window.grab().save(path)) << path.toStdString();

    const QWidget* line = overview->findChild<QWidget*>(QStringLiteral("overview.value"));
    ASSERT_NE(line, nullptr);
    const QWidget* mark = line->findChild<QWidget*>(QStringLiteral("valueNote"));
    ASSERT_NE(mark, nullptr);
    const QLabel* value = nullptr;
    for (const QLabel* label : line->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("$12.50")) {
            value = label;
        }
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(mark->size(), QSize(10, 10));
    EXPECT_GE(mark->geometry().left(), value->geometry().right());
    EXPECT_LE(mark->geometry().right(), line->width() - 1);
    EXPECT_LE(std::abs(mark->geometry().center().y() - value->geometry().center().y()), 1);
}

INSTANTIATE_TABLE(Cases, FigureNoteLookTest, ui::popover::kPopoverLooks,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
