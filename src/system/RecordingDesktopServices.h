#pragma once

#include "system/DesktopServices.h"

#include <QImage>
#include <QList>
#include <QUrl>

namespace quillmere::system {

// For tests: records every request instead of reaching the desktop. Addresses go through the
// same refusal as on the desktop; refused ones are not recorded.
class RecordingDesktopServices final : public DesktopServices {
public:
    struct TerminalRequest {
        QStringList argv;
        QHash<QString, QString> environment;
    };

    void copyText(const QString& text) override { copiedTexts.append(text); }
    void copyImage(const QImage& image) override { copiedImages.append(image); }
    QCoro::Task<> revealFile(QString path) override;
    base::Status setLaunchAtLogin(bool enabled) override;
    bool launchesAtLogin() const override { return launchAtLogin; }
    base::Status openTerminal(const QStringList& argv,
                              const QHash<QString, QString>& environment) override;
    QCoro::Task<QString> prettyHostName() override;
    QCoro::Task<Appearance> appearance() override;

    QList<QUrl> openedUrls;
    QStringList copiedTexts;
    QList<QImage> copiedImages;
    QStringList revealedFiles;
    QList<TerminalRequest> terminals;
    bool launchAtLogin = false;
    QString hostName = QStringLiteral("Test Computer");
    Appearance currentAppearance = Appearance::light;

protected:
    base::Status launch(const QUrl& url) override;
};

} // namespace quillmere::system
