/*
 * Draws the settings window in a light and a dark look at two font sizes, saves the pictures and
 * checks that one-line labels have room for their text. A test first prepares tools and
 * preferences, then calls `window()`, which stores the look and puts the fixture's view into a
 * window of fixed size. After that it selects a pane or searches, calls `settle()` so that queued
 * work is done, and saves the window, the pane's whole content or both.
 */
#include "SettingsViewFixture.h"
#include "accounts/AccountPreferences.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/SettingsSidebar.h"

#include <QFont>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;

enum class Look { Light, Dark };

struct RenderCase {
    const char* name;
    Look look;
    // Multiplies a base of 10 points, so 1.25 gives a font of 12.5 points.
    double fontScale;
};

const RenderCase kRenderCases[] = {
    {"LightAtOne", Look::Light, 1.0},
    {"DarkAtOne", Look::Dark, 1.0},
    {"LightAtOneQuarterMore", Look::Light, 1.25},
    {"DarkAtOneQuarterMore", Look::Dark, 1.25},
};

// The settings window as a desktop with DejaVu fonts shows it, each pane drawn to PNGs in the
// build folder (the whole scrolled content too), to be looked at; no label is cut.
class SettingsRenderTest : public testing::SettingsViewFixture,
                           public ::quillmere::testing::TableRow<RenderCase> {
protected:
    // The old font is copied in the initializer list, before the body replaces it. The view is
    // made on first use, so its widgets are created with the new font.
    SettingsRenderTest()
        : m_font(QApplication::font())
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * GetParam().fontScale);
        QApplication::setFont(font);
    }
    ~SettingsRenderTest() override
    {
        // The fixture owns the view: take it back before the window goes.
        if (m_view) {
            m_view->setParent(nullptr);
        }
        QApplication::setFont(m_font);
    }

    QWidget& window()
    {
        // Built on the first call only; later calls return the same window. Tools and preferences
        // a test sets before that call are in place when the view is made.
        if (!m_window) {
            m_window = std::make_unique<QWidget>();
            // The view gives its window the stored look.
            m_preferences.setInteger(QStringLiteral("QM.appearanceMode"),
                                     GetParam().look == Look::Dark ? 2 : 1);
            m_window->setAutoFillBackground(true);
            m_window->setFixedSize(SettingsWindowController::kWidth,
                                   SettingsWindowController::kHeight);
            // The view gets its parent before `show()`, so that showing the window shows the view
            // as well.
            view().setParent(m_window.get());
            view().setGeometry(m_window->rect());
            m_window->show();
            settle();
        }
        return *m_window;
    }

    // The case name is part of the file name, so the cases don't overwrite each other: "general"
    // under DarkAtOne becomes settings-general-DarkAtOne.png.
    void save(QWidget& widget, const QString& what)
    {
        const QString file = quillmere::testing::renderFile(
            QStringLiteral("settings-%1-%2.png").arg(what, QString::fromLatin1(GetParam().name)));
        EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
    }

    // The pane's whole content at the detail area's width, as if the window were tall.
    void saveWholePane(const QString& what)
    {
        QScrollArea* scroll = view().paneScroll();
        // A failure here leaves this helper only; the calling test goes on.
        ASSERT_NE(scroll, nullptr);
        QWidget* content = scroll->widget();
        // A widget whose height doesn't depend on its width answers -1 to `heightForWidth`; its
        // size hint then gives the height.
        content->resize(scroll->viewport()->width(),
                        content->heightForWidth(scroll->viewport()->width()) > 0
                            ? content->heightForWidth(scroll->viewport()->width())
                            : content->sizeHint().height());
        settle();
        expectNothingCut(*content);
        save(*content, what);
    }

    void expectNothingCut(QWidget& root)
    {
        for (const QLabel* label : root.findChildren<QLabel*>()) {
            // Skips labels that may rightly be narrower than their size hint or show no text:
            // hidden ones, wrapping ones, pictures and those that shorten their text themselves.
            // Visibility is judged relative to `root`, so it doesn't matter whether `root` itself
            // is on screen.
            if (!label->isVisibleTo(&root) || label->wordWrap() || !label->pixmap().isNull() ||
                dynamic_cast<const kit::ElidedLabel*>(label)) {
                continue;
            }
            EXPECT_GE(label->width(), label->sizeHint().width())
                << "cut: \"" << label->text().toStdString() << "\"";
        }
    }

    const QFont m_font;
    // Destroyed before the fixture's `m_view`, since members of a derived class go first. A window
    // that was still the view's parent would delete the view, and `m_view` would then delete it a
    // second time.
    std::unique_ptr<QWidget> m_window;
};

TABLE_TEST_P(SettingsRenderTest, GeneralPane)
{
    fake(ToolID::Claude).configured = true;
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex});
    window();
    save(window(), QStringLiteral("general"));
    saveWholePane(QStringLiteral("general-whole"));
}

TABLE_TEST_P(SettingsRenderTest, GeneralPaneInUltraCompactMode)
{
    // Both preferences are stored before `window()` makes the view, so the pane is built with
    // them.
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    m_preferences.setString(QStringLiteral("QM.menuBarUltraCompactStyle"),
                            QStringLiteral("comboLogo"));
    window();
    saveWholePane(QStringLiteral("general-ultra"));
}

TABLE_TEST_P(SettingsRenderTest, PacingPane)
{
    window();
    view().setSelectedPane(SettingsPane::of(SettingsPane::Kind::Pacing));
    settle();
    save(window(), QStringLiteral("pacing"));
    saveWholePane(QStringLiteral("pacing-whole"));
}

TABLE_TEST_P(SettingsRenderTest, SearchResults)
{
    model().setEnabledToolIDs({ToolID::Claude});
    window();
    view().setSearchQuery(QStringLiteral("menubar"));
    settle();
    save(window(), QStringLiteral("search"));
    // Replaces the first query by one without a match, so the second picture shows the empty
    // result list.
    view().setSearchQuery(QStringLiteral("zzqx"));
    settle();
    save(window(), QStringLiteral("search-none"));
}

TABLE_TEST_P(SettingsRenderTest, RevealedSetting)
{
    window();
    view().setSearchQuery(QStringLiteral("popover switcher"));
    view().submitSearch();
    // The reveal is queued, so without this the picture could be taken before the setting is
    // scrolled to and lit.
    settle();
    save(window(), QStringLiteral("revealed"));
}

TABLE_TEST_P(SettingsRenderTest, AccountPanes)
{
    // Comes first because the folders have to exist before the model is made. The tag colour below
    // goes to the same folder that this call labels WRK.
    writeAccountFolders();
    m_accountPreferences.setTagColor(accounts::AccountTagColor::Teal,
                                     m_home.file(QStringLiteral(".claude-work")));
    fake(ToolID::Claude).configured = true;
    fake(ToolID::Codex).configured = true;
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Codex, ToolID::Cursor});
    model().rebuildAccounts();
    window();
    // Two pictures for each pane: "order" gives one of the window and one named "order-whole" of
    // the full content.
    for (const auto& [kind, name] :
         {std::pair{SettingsPane::Kind::MultiAccount, QStringLiteral("multi-account")},
          std::pair{SettingsPane::Kind::UsagePool, QStringLiteral("usage-pool")},
          std::pair{SettingsPane::Kind::ProvidersOrder, QStringLiteral("order")}}) {
        view().setSelectedPane(SettingsPane::of(kind));
        settle();
        save(window(), name);
        saveWholePane(name + QStringLiteral("-whole"));
    }
}

INSTANTIATE_TABLE(Cases, SettingsRenderTest, kRenderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
