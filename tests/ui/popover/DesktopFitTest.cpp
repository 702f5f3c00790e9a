/*
 * Lays out the Claude usage view in a real window with deliberately oversized data, then checks
 * that labels keep their full width. Each table row picks online or offline, an appearance and a
 * text scale, and the fixture supplies a fixed clock, temporary preferences and an in-memory
 * account. The test fills the account before building the view, settles the layout, derives the
 * window width from the view's minimum, shows the window and only then measures. The same window
 * is finally saved as a picture.
 */
#include "FakeClaudeAccount.h"
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/WindowAppearanceApplier.h"
#include "ui/popover/ClaudeUsageView.h"
#include "ui/popover/UniformContentScale.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::ui {
namespace {

using quillmere::testing::FakeClaudeAccount;

const base::Instant kDesktopFitNow = base::Instant::fromSecondsSince1970(1'800'000'000);
// The popover's base width less its margins.
constexpr int kInnerWidth = 284;

insights::SessionUsage pastedSession(const QString& id, const QString& title, double cost)
{
    // The instant falls at 08:00 UTC, so a session running from 06:00 to 07:50 lies wholly inside
    // the day used as the key below. UTC keeps this independent of the machine's time zone.
    const base::Calendar calendar = base::Calendar::utc();
    insights::SessionUsage session;
    session.id = id;
    session.title = title;
    session.start = kDesktopFitNow - 7200.0;
    session.end = kDesktopFitNow - 600.0;
    insights::SessionModelUsage usage;
    usage.inputTokens = 123'456'789'012;
    usage.cost = cost;
    session.days[calendar.startOfDay(kDesktopFitNow)][QStringLiteral("claude-opus-4-1")] = usage;
    return session;
}

// Transcripts a heavy user has: twelve-digit token counts, five-figure costs, whole prompts
// as session titles.
providers::claude::ParseResult heavyTokens()
{
    providers::claude::ParseResult tokens;
    // Iterating over pointers lets one loop fill the four period totals in place.
    for (providers::claude::ClaudeTokenUsage* usage :
         {&tokens.todayTokens, &tokens.last7Tokens, &tokens.last30Tokens, &tokens.monthTokens}) {
        usage->inputTokens = 123'456'789'012;
        usage->outputTokens = 98'765'432'109;
        usage->cacheReadTokens = 876'543'210'987;
        usage->cacheCreationTokens = 12'345'678'901;
    }
    tokens.todayCost = 12345.67;
    tokens.last7Cost = 12345.67;
    tokens.last30Cost = 12345.67;
    tokens.monthCost = 12345.67;
    tokens.primaryModel = QStringLiteral("claude-opus-4-1");
    const QString prompt = QStringLiteral(
        "Please refactor the transcript parser so that it reads every line of the JSONL files "
        "incrementally, keeps a cache of byte offsets per file, and never blocks the main thread "
        "while it works through twenty megabytes of history");
    // The titles cover a long prompt, the same prompt doubled, and a short word, so wide and
    // narrow rows are laid out together.
    tokens.sessions = {pastedSession(QStringLiteral("a"), prompt, 12345.67),
                       pastedSession(QStringLiteral("b"), prompt + prompt, 9876.54),
                       pastedSession(QStringLiteral("c"), QStringLiteral("Short"), 1.5)};
    tokens.allTimeSessions = tokens.sessions;
    // Set independently of the list above, which holds three sessions.
    tokens.sessionCount = 47;
    return tokens;
}

enum class Look { Light, Dark };

struct FitCase {
    // Used both as the test case suffix and in the PNG name, so it must be unique and stay within
    // letters, digits and underscores.
    const char* name;
    bool offline;
    Look look;
    double fontScale;
};

const FitCase kFitCases[] = {
    {"LightAtOne", false, Look::Light, 1.0},
    {"DarkAtOne", false, Look::Dark, 1.0},
    {"LightAtOneQuarterMore", false, Look::Light, 1.25},
    {"DarkAtOneQuarterMore", false, Look::Dark, 1.25},
    {"OfflineLightAtOne", true, Look::Light, 1.0},
    {"OfflineDarkAtOneQuarterMore", true, Look::Dark, 1.25},
};

// The Claude view as a desktop with DejaVu fonts shows it: every card within its width, no
// text cut. Each case is also drawn to a PNG in the build folder, to be looked at.
class DesktopFitTest : public ::quillmere::testing::TableTest<FitCase> {
protected:
    DesktopFitTest()
        : m_font(QApplication::font())
        , m_preferences(m_home.file(QStringLiteral("preferences.json")))
        , m_accountPreferences(m_preferences)
    {
        // The application font is process-wide, so it is set before the test builds widgets and
        // the destructor puts the old one back. Without DejaVu Sans installed, Qt substitutes
        // another font and the measured widths change.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    }
    ~DesktopFitTest() override { QApplication::setFont(m_font); }

    // Declaration order matters here: the old font is captured before the constructor body
    // replaces it, and the temporary home must exist before the preferences ask it for a path.
    const QFont m_font;
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{kDesktopFitNow};
    base::Preferences m_preferences;
    accounts::AccountPreferences m_accountPreferences;
    FakeClaudeAccount m_account;
};

TABLE_TEST_P(DesktopFitTest, EveryCardFitsAndNoTextIsCut)
{
    const FitCase& c = GetParam();
    m_account.tokens = heavyTokens();
    m_account.updated = kDesktopFitNow - 90.0;
    // The tokens stay set, so the view is given the error and the full data together.
    if (c.offline) {
        m_account.error = QStringLiteral("Host claude.ai not found");
    }
    QWidget window;
    app::WindowAppearanceApplier::apply(window, c.look == Look::Dark ? app::AppearanceMode::Dark
                                                                     : app::AppearanceMode::Light);
    window.setAutoFillBackground(true);
    // The popover's text size, as its setting scales it.
    popover::UniformContentScale scale(window);
    // Must precede the scaled() call below, or the base width would not follow the case's text
    // size.
    scale.setMultiplier(c.fontScale);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* view =
        new ClaudeUsageView(m_account, m_clock, m_preferences, m_accountPreferences, &window);
    layout->addWidget(view);
    // Polishing applies style and font, and processing events delivers pending layout requests, so
    // the minimum size read next reflects the final text.
    window.ensurePolished();
    view->ensurePolished();
    QApplication::processEvents();
    // The popover grows to what its content cannot do without, never past twice its width.
    const int base = scale.scaled(kInnerWidth);
    // With a base of 284 and a view minimum of 300, the width becomes 300; a minimum of 250 leaves
    // it at 284.
    const int width = std::max(base, view->minimumSizeHint().width());
    EXPECT_LE(width, 2 * base) << "the cards ask for " << width;
    // The extra 16 is the layout's left and right margins of 8 each, leaving the view exactly the
    // computed width.
    window.setFixedWidth(width + 16);
    window.adjustSize();
    // Has to come before the loop: labels in an unshown window are not visible, so every one would
    // be skipped and nothing checked.
    window.show();
    QApplication::processEvents();

    for (const QLabel* label : view->findChildren<QLabel*>()) {
        // Wrapped and eliding labels give way by design; pictures have no text to cut.
        if (!label->isVisible() || label->wordWrap() || !label->pixmap().isNull() ||
            dynamic_cast<const kit::ElidedLabel*>(label)) {
            continue;
        }
        EXPECT_GE(label->width(), label->sizeHint().width())
            << "cut: \"" << label->text().toStdString() << "\"";
        // A label's own position is relative to its direct parent, so it is mapped to the view
        // before being compared with the view's width.
        const QRect inView(label->mapTo(view, QPoint(0, 0)), label->size());
        EXPECT_LE(inView.right(), view->width()) << label->text().toStdString();
    }
    const QString file = quillmere::testing::renderFile(
        QStringLiteral("fit-claude-%1.png").arg(QString::fromLatin1(GetParam().name)));
    // save() returns false when the file cannot be written, which fails the case.
    EXPECT_TRUE(window.grab().save(file));
}

INSTANTIATE_TABLE(Cases, DesktopFitTest, kFitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui
