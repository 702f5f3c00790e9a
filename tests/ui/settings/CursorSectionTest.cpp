#include "ui/settings/providers/CursorSection.h"

#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "support/TestPaths.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/SettingsViewFixture.h"

#include <QCoroTask>
#include <QDir>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quillmere::ui::settings::testing {
namespace {

using providers::cursor::CursorUsageViewModel;

// A session token for `subject`; its signature is never checked.
QString cursorSectionToken(const QString& subject)
{
    const auto part = [](const QByteArray& bytes) {
        return QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256"})") + u'.' +
           part(R"({"sub":"auth0|)" + subject.toUtf8() + R"(","exp":1900000000})") +
           QStringLiteral(".sig");
}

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
                 R"({"accessToken":")" + cursorSectionToken(QStringLiteral("u7")).toUtf8() +
                     R"("})");
    QCoro::waitFor(cursor().refresh());
    const auto shown = section();
    EXPECT_EQ(shown->rowTitles(), (QStringList{"Display", "Show conversation details",
                                               "Usage notifications", "Other Cursor accounts"}));
    shoot(*shown, "command-line");
}

TEST_F(CursorSectionTest, EncryptedSignInOffersTheButton)
{
    const QString path =
        m_home.file(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database,
                           "CREATE TABLE ItemTable (key TEXT, value BLOB);"
                           "INSERT INTO ItemTable VALUES "
                           "('cursorAuth/accessToken', 'cursor-safe-storage:djEwAAAA');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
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
