#include "widgets/publisher/PublishContext.h"

#include "base/Preferences.h"
#include "model/AppViewModel.h"

#include <QString>

namespace quillmere::widgets::publisher {

base::Preferences& PublishContext::preferences() const
{
    return app.preferences();
}

bool PublishContext::showRemaining() const
{
    return preferences().boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
}

} // namespace quillmere::widgets::publisher
