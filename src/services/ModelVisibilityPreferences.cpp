#include "services/ModelVisibilityPreferences.h"

#include "base/Preferences.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillmere::services {

ModelVisibilityPreferences& ModelVisibilityPreferences::shared()
{
    static ModelVisibilityPreferences preferences(base::Preferences::shared());
    return preferences;
}

ModelVisibilityPreferences::ModelVisibilityPreferences(base::Preferences& preferences)
    : m_preferences(preferences)
{
}

QSet<QString> ModelVisibilityPreferences::excludedModels(core::ToolID tool) const
{
    const std::optional<QJsonObject> stored =
        m_preferences.dictionary(QStringLiteral("QM.models.excluded"));
    QSet<QString> models;
    if (!stored) {
        return models;
    }
    for (const QJsonValue& model : stored->value(core::toRaw(tool)).toArray()) {
        if (model.isString()) {
            models.insert(model.toString());
        }
    }
    return models;
}

} // namespace quillmere::services
