#include "ui/settings/providers/CursorSection.h"

#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "support/TestPaths.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/SettingsViewFixture.h"

#include <QCoroTask>
#include <QDir>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui::settings::testing {
namespace {

using providers::cursor::CursorUsageViewModel;

class CursorSectionTest : public SettingsViewFixture {
protected:
    CursorSectionTest() { useCursorViewModel(m_store); }

    CursorUsageViewModel& cursor() { return *model().cursorViewModel(); }
    std::unique_ptr<CursorSection> section()
    {
        auto shown = std::make_unique<CursorSection>(view(), cursor());
        shown->resize(460, shown->sizeHint().height());
        return shown;
    }
    void shoot(QWidget& widget, const char* name)
    {
        widget.resize(460, widget.sizeHint().height());
        const QImage image = widget.grab().toImage();
        EXPECT_GT(image.height(), 40);
        image.save(quillmere::testing::binaryFile(
            QStringLiteral("cursor-settings-%1.png").arg(QString::fromLatin1(name))));
    }

    providers::cursor::CursorAccountStore m_store{m_preferences};
};

TEST_F(CursorSectionTest, SessionFromTheCommandLineNeedsNoSignInRow)
{
    m_home.write(QStringLiteral(".cursor/auth.json"),
                 R"({"accessToken":")" +
                     quillmere::testing::cursorTokenFor(QStringLiteral("auth0|u7")).toUtf8() +
                     R"("})");
    QCoro::waitFor(cursor().refresh());
    const auto shown = section();
    EXPECT_EQ(shown->rowTitles(), (QStringList{"Display", "Show conversation details",
                                               "Usage notifications", "Other Cursor accounts"}));
    shoot(*shown, "command-line");
}

TEST_F(CursorSectionTest, EncryptedSignInOffersTheButton)
{
    ASSERT_TRUE(quillmere::testing::writeEncryptedCursorState(
        m_home.file(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"))));
    QCoro::waitFor(cursor().refresh());
    const auto shown = section();
    EXPECT_EQ(shown->rowTitles().first(), QStringLiteral("Sign in to Cursor"));
    EXPECT_NE(shown->findChild<popover::CursorSignInButton*>(), nullptr);
    shoot(*shown, "encrypted");
}

TEST_F(CursorSectionTest, MultiAccountOpensItsPane)
{
    const auto shown = section();
    auto* open = shown->findChild<QPushButton*>(QStringLiteral("multiAccount"));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(view().selectedPane(), SettingsPane::of(SettingsPane::Kind::MultiAccount));
}

} // namespace
} // namespace quillmere::ui::settings::testing
