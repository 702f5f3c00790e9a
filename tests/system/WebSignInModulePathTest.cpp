#include "support/TableTest.h"
#include "system/WebSignInPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

struct ModuleCase {
    const char* name;
    const char* programFolder; // below the temporary folder
    const char* module;        // where the module file is, nullptr: nowhere
    const char* expected;
};

const ModuleCase kModuleCases[] = {
    {"BuildFolder", "build", "build/libquillmere_websignin.so", "build/libquillmere_websignin.so"},
    {"Installed", "usr/bin", "usr/lib/quillmere/libquillmere_websignin.so",
     "usr/lib/quillmere/libquillmere_websignin.so"},
    {"Missing", "usr/bin", nullptr, "usr/lib/quillmere/libquillmere_websignin.so"},
};

class WebSignInModulePathTest : public ::quillmere::testing::TableTest<ModuleCase> {};

TABLE_TEST_P(WebSignInModulePathTest, FindsTheModuleOfABuildOrAnInstall)
{
    const ModuleCase& c = GetParam();
    const QTemporaryDir root;
    const QDir folder(root.path());
    folder.mkpath(QString::fromLatin1(c.programFolder));
    if (c.module != nullptr) {
        const QString module = folder.filePath(QString::fromLatin1(c.module));
        folder.mkpath(QFileInfo(module).path());
        QFile(module).open(QIODevice::WriteOnly);
    }

    const QString program = folder.filePath(QString::fromLatin1(c.programFolder));
    EXPECT_EQ(webSignInModulePath(program), folder.filePath(QString::fromLatin1(c.expected)));
    // Installed exactly when the module is there: without it the sign-ins say what is missing.
    EXPECT_EQ(isWebSignInInstalled(program), c.module != nullptr);
}

TEST(WebSignInMissingTextTest, NamesTheToolAndThePackage)
{
    EXPECT_EQ(webSignInMissingText(QStringLiteral("Mistral")),
              QStringLiteral("The Mistral sign-in window needs the quillmere-web-signin package."));
}

INSTANTIATE_TABLE(Cases, WebSignInModulePathTest, kModuleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::system
