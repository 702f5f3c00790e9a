/*
 * Checks the release notes view: the markup of a note, its line spacing, the bounds of the notes
 * area, the dismiss button with its Return key, and the look in light and dark. A helper makes
 * sections with generated notes, so heights can be compared without real release texts. The
 * interaction tests count the calls of the dismiss callback. The last table sets the application's
 * font, hosts the view in a window, applies an appearance and saves a picture while checking sizes
 * and text colours.
 */
#include "ui/onboarding/WhatsNewView.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/WindowAppearanceApplier.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quillmere::ui::onboarding {
namespace {

// The first note gets a lead and the others none, so a section of two or more notes covers both
// forms. The text is long enough to wrap at the widths used here.
WhatsNewSection whatsNewSectionOf(const QString& version, int notes)
{
    WhatsNewSection section{QUuid::createUuid(), version, {}};
    for (int i = 0; i < notes; ++i) {
        section.bullets.append(
            {QUuid::createUuid(),
             i == 0 ? std::optional(QStringLiteral("Faster start.")) : std::nullopt,
             QStringLiteral("The tray icon shows in half the time, even with every one of the "
                            "twenty-six tools turned on and signed in.")});
    }
    return section;
}

// A wrapped note has two points more per line than the font's own line spacing.
TEST(WhatsNewViewTest, ANotesLinesAreTwoPointsApart)
{
    const WhatsNewSection section = whatsNewSectionOf(QStringLiteral("6.3"), 1);
    const WhatsNewView view(QStringLiteral("Version 6.3"), {section}, false, {}, 460, 520);
    const QLabel* note = view.findChild<QLabel*>(QStringLiteral("note"));
    ASSERT_NE(note, nullptr);
    // A plain label with the same text, format and font wraps at the same places but has no extra
    // spacing, so its height gives the number of lines. With a line spacing of 15 and a height of
    // 45 there are 3 lines, and the note must be 3 * 17 = 51 high.
    QLabel plain(WhatsNewView::bulletText(section.bullets.first()));
    plain.setTextFormat(Qt::RichText);
    plain.setWordWrap(true);
    plain.setFont(note->font());
    const int width = 300;
    const int lineSpacing = plain.fontMetrics().lineSpacing();
    const int lines = plain.heightForWidth(width) / lineSpacing;
    // A single line would not show that the extra space is added per line of wrapped text.
    ASSERT_GT(lines, 1);
    EXPECT_EQ(note->heightForWidth(width), lines * (lineSpacing + 2));
}

TEST(WhatsNewViewTest, ALeadIsSemiboldAndEscaped)
{
    // Lead and text are both escaped, because the result is shown as rich text and a "<" in a note
    // would otherwise start a tag. The space between them appears when both are there, and an
    // empty lead counts as no lead.
    EXPECT_EQ(WhatsNewView::bulletText({QUuid(), QStringLiteral("A<b>"), QStringLiteral("x & y")}),
              QStringLiteral("<span style=\"font-weight:600\">A&lt;b&gt;</span> x &amp; y"));
    EXPECT_EQ(WhatsNewView::bulletText({QUuid(), QStringLiteral("Codex"), QString()}),
              QStringLiteral("<span style=\"font-weight:600\">Codex</span>"));
    EXPECT_EQ(WhatsNewView::bulletText({QUuid(), std::nullopt, QStringLiteral("plain")}),
              QStringLiteral("plain"));
    EXPECT_EQ(WhatsNewView::bulletText({QUuid(), QString(), QStringLiteral("plain")}),
              QStringLiteral("plain"));
}

TEST(WhatsNewViewTest, TheNotesAreaIsAtLeast44AndAtMost520High)
{
    // No sections give the lower bound, and five sections of four notes run into the upper one.
    // The single note must lie strictly between them, which shows that the height follows the
    // content there.
    const WhatsNewView empty(QStringLiteral("Version 6.3"), {}, false, {});
    EXPECT_EQ(empty.notesAreaHeight(), 44);
    QList<WhatsNewSection> five;
    for (int i = 0; i < 5; ++i) {
        five.append(whatsNewSectionOf(QStringLiteral("6.%1").arg(i), 4));
    }
    const WhatsNewView tall(QStringLiteral("5 updates \u00B7 now on 6.4"), five, true, {});
    EXPECT_EQ(tall.notesAreaHeight(), 520);
    const WhatsNewView one(QStringLiteral("Version 6.3"), {whatsNewSectionOf("6.3", 1)}, false, {});
    EXPECT_GT(one.notesAreaHeight(), 44);
    EXPECT_LT(one.notesAreaHeight(), 520);
}

TEST(WhatsNewViewTest, GotItRunsTheDismissActionOnly)
{
    int dismissed = 0;
    WhatsNewView view(QStringLiteral("Version 6.3"), {whatsNewSectionOf("6.3", 1)}, false,
                      [&dismissed] { ++dismissed; });
    view.show();
    view.dismissButton()->click();
    EXPECT_EQ(dismissed, 1);
    // The view does not hide itself; closing is left to the callback, which here just counts.
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.dismissButton()->isDefault());
}

// Return answers "Got it" wherever the focus is, as the window's default action.
TEST(WhatsNewViewTest, ReturnRunsTheDismissAction)
{
    int dismissed = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The parent window owns the view and deletes it, so it is made with new and not freed here.
    auto* view = new WhatsNewView(
        QStringLiteral("Version 6.3"), {whatsNewSectionOf("6.3", 1)}, false,
        [&dismissed] { ++dismissed; }, 460, 520, &window);
    layout->addWidget(view);
    window.show();
    // Key shortcuts work in the active window, so the window is made active before the keys are
    // sent.
    QApplication::setActiveWindow(&window);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
    view->dismissButton()->setFocus();
    QTest::keyClick(view->dismissButton(), Qt::Key_Return);
    EXPECT_EQ(dismissed, 2); // once, not once by the shortcut and again by the button
}

struct WhatsNewRenderCase {
    const char* name;
    bool dark;
    double fontScale;
    int sections;
};

const WhatsNewRenderCase kWhatsNewRenderCases[] = {
    {"OneLightAtOne", false, 1.0, 1},
    {"ThreeDarkAtOne", true, 1.0, 3},
    {"ThreeLightAtOneQuarterMore", false, 1.25, 3},
    {"FiveDarkAtOneQuarterMore", true, 1.25, 5},
};

class WhatsNewRenderTest : public ::quillmere::testing::TableTest<WhatsNewRenderCase> {};

// Drawn to PNGs in the build folder, to be looked at.
TABLE_TEST_P(WhatsNewRenderTest, DrawsTheWindowContent)
{
    // The font belongs to the whole application. It is put back at the end, or later tests would
    // measure their texts with this one.
    const QFont before = QApplication::font();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.0 * GetParam().fontScale);
    QApplication::setFont(font);
    QList<WhatsNewSection> sections;
    // Counts down so that the newest version comes first: three sections are 6.3, 6.2 and 6.1. The
    // count is therefore also the newest minor number, and one argument fills both places in "3
    // updates · now on 6.3".
    for (int i = GetParam().sections; i > 0; --i) {
        sections.append(whatsNewSectionOf(QStringLiteral("6.%1").arg(i), 3));
    }
    const QString subtitle =
        sections.size() == 1 ? QStringLiteral("Version 6.1")
                             : QStringLiteral("%1 updates \u00B7 now on 6.%1").arg(sections.size());
    {
        // Hosted as the coordinator hosts it: a window that takes the view's own size.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view =
            new WhatsNewView(subtitle, sections, sections.size() != 1, {}, 460, 520, &window);
        layout->addWidget(view);
        window.setFixedSize(window.sizeHint());
        app::WindowAppearanceApplier::apply(window, GetParam().dark ? app::AppearanceMode::Dark
                                                                    : app::AppearanceMode::Light);
        window.show();
        QApplication::processEvents();
        const QString file = quillmere::testing::renderFile(
            QStringLiteral("whats-new-%1.png").arg(QString::fromLatin1(GetParam().name)));
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
        EXPECT_EQ(window.width(), 460);
        // Every text follows the look applied after the view was built.
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) {
                continue; // the icon
            }
            const int lightness = label->palette().color(QPalette::WindowText).lightness();
            // Lightness runs from 0 to 255, so a value above 128 is light text, which is expected
            // on the dark look and wrong on the light one.
            EXPECT_EQ(lightness > 128, GetParam().dark) << label->text().toStdString();
        }
        EXPECT_TRUE(view->dismissButton()->isVisible());
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge,
        // then the margin of 16. A button with top 480 and height 24 has bottom() 503, and 503 + 1
        // + 16 = 520 must be its parent's height.
        EXPECT_EQ(view->dismissButton()->geometry().bottom() + 1 + 16,
                  view->dismissButton()->parentWidget()->height());
    }
    QApplication::setFont(before);
}

INSTANTIATE_TABLE(Cases, WhatsNewRenderTest, kWhatsNewRenderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::onboarding
