#include "ui/kit/ProviderAccent.h"

#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace quillmere::ui::kit {
namespace {

// Notes, for every event it handles that could change its accent, what it would conclude.
class AccentReader : public QWidget {
public:
    using QWidget::QWidget;

    std::vector<bool> verdicts;

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (changesProviderAccent(*event)) {
            verdicts.push_back(providerAccentMayChange(*this, *event));
        }
        return handled;
    }
};

TEST(ProviderAccentTest, AnAccentSetAboveMayChangeWhatAPlacedWidgetReads)
{
    QWidget host;
    auto* reader = new AccentReader(&host);
    reader->verdicts.clear();
    setProviderAccent(host, accounts::AccountTagColor::Teal);
    EXPECT_EQ(reader->verdicts, std::vector<bool>{true});
    EXPECT_EQ(providerAccent(*reader), accounts::AccountTagColor::Teal);
}

TEST(ProviderAccentTest, ANewParentMayChangeItButBeingTakenOutDoesNot)
{
    QWidget first;
    QWidget second;
    AccentReader reader(&first);
    reader.verdicts.clear();
    reader.setParent(&second);
    reader.setParent(nullptr); // about to go: it must not be built again as a window
    EXPECT_EQ(reader.verdicts, (std::vector<bool>{true, false}));
}

TEST(ProviderAccentTest, OtherEventsNeverCount)
{
    QWidget host;
    AccentReader reader(&host);
    QEvent palette(QEvent::PaletteChange);
    QEvent resize(QEvent::Resize);
    EXPECT_FALSE(providerAccentMayChange(reader, palette));
    EXPECT_FALSE(providerAccentMayChange(reader, resize));
}

} // namespace
} // namespace quillmere::ui::kit
