#include "widgets/publisher/PublishContext.h"

#include "app/AppViewModel.h"
#include "base/Preferences.h"

namespace quillmere::widgets::publisher {

base::Preferences& PublishContext::preferences() const
{
    return app.preferences();
}

bool PublishContext::showRemaining() const
{
    return preferences().boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
}

QString accountFolderName(const QString& configDir)
{
    QString folder = configDir;
    while (folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.')) {
        ++first;
    }
    qsizetype last = name.size();
    while (last > first && name.at(last - 1) == QLatin1Char('.')) {
        --last;
    }
    return name.mid(first, last - first);
}

} // namespace quillmere::widgets::publisher
