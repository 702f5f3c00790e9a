#include "system/WebSignInPage.h"

#include "system/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>

namespace quillmere::system {

namespace {

using MakeWindow = WebSignInPage* (*)(WebSignInPage::Options* options);
const QString kModuleFile = QStringLiteral("libquillmere_websignin.so");

} // namespace

WebSignInPage::~WebSignInPage() = default;

std::unique_ptr<WebSignInPage> makeWebSignInWindow(WebSignInPage::Options options)
{
    return makeWebSignInWindowFrom(webSignInModulePath(QCoreApplication::applicationDirPath()),
                                   std::move(options));
}

QString webSignInModulePath(const QString& programFolder)
{
    const QString beside = programFolder + u'/' + kModuleFile;
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    return QDir::cleanPath(programFolder + QStringLiteral("/../lib/quillmere/") + kModuleFile);
}

bool isWebSignInInstalled(const QString& programFolder)
{
    const QString folder =
        programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    return QFileInfo(webSignInModulePath(folder)).isFile();
}

QString webSignInMissingText(const QString& toolName)
{
    return QStringLiteral("The %1 sign-in window needs the quillmere-web-signin package.")
        .arg(toolName);
}

std::unique_ptr<WebSignInPage> makeWebSignInWindowFrom(const QString& modulePath,
                                                       WebSignInPage::Options options)
{
    // Each module is loaded once and never unloaded: its windows may live until the program
    // ends. (A QLibrary's destructor leaves the library loaded.)
    static std::map<QString, std::unique_ptr<QLibrary>> modules;
    std::unique_ptr<QLibrary>& module = modules[modulePath];
    if (!module) {
        module = std::make_unique<QLibrary>(modulePath);
    }
    const auto make = reinterpret_cast<MakeWindow>(module->resolve("quillmereMakeWebSignInWindow"));
    if (!make) {
        qCWarning(lcSystem).noquote()
            << "The web sign-in window could not be loaded:" << module->errorString();
        return nullptr;
    }
    return std::unique_ptr<WebSignInPage>(make(&options));
}

} // namespace quillmere::system
