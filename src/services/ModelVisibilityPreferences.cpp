/*
 * Keeps the set of hidden model names per tool in one dictionary of the preference store. Nothing
 * is cached: a query reads and checks the whole dictionary, and a change loads it, edits one
 * tool's set and writes everything back. The changed() signal is passed on from the store rather
 * than emitted by the methods that write.
 */
#include "services/ModelVisibilityPreferences.h"

#include "base/Preferences.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace quillmere::services {

namespace {

const QString kExcludedKey = QStringLiteral("QM.models.excluded");

} // namespace

ModelVisibilityPreferences& ModelVisibilityPreferences::shared()
{
    static ModelVisibilityPreferences preferences(base::Preferences::shared());
    return preferences;
}

ModelVisibilityPreferences::ModelVisibilityPreferences(base::Preferences& preferences,
                                                       QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kExcludedKey) {
            Q_EMIT changed();
        }
    });
}

QHash<QString, QSet<QString>> ModelVisibilityPreferences::load() const
{
    QHash<QString, QSet<QString>> excluded;
    const QJsonObject stored = m_preferences.dictionary(kExcludedKey).value_or(QJsonObject());
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // A single entry that is not an array empties the whole result, including tools already
        // read.
        if (!it.value().isArray()) {
            return {};
        }
        QSet<QString> models;
        for (const QJsonValue& model : it.value().toArray()) {
            // One value of another shape and the whole choice is not ours to trust.
            if (!model.isString()) {
                return {};
            }
            models.insert(model.toString());
        }
        excluded.insert(it.key(), models);
    }
    return excluded;
}

void ModelVisibilityPreferences::persist(const QHash<QString, QSet<QString>>& excluded)
{
    QJsonObject stored;
    for (auto it = excluded.begin(); it != excluded.end(); ++it) {
        QStringList models(it.value().begin(), it.value().end());
        // QSet has no fixed order; sorting makes the same choice give the same stored array, so
        // "b" added before "a" is still saved as a, b.
        std::sort(models.begin(), models.end());
        stored.insert(it.key(), QJsonArray::fromStringList(models));
    }
    m_preferences.setDictionary(kExcludedKey, stored);
}

QSet<QString> ModelVisibilityPreferences::excludedModels(core::ToolID tool) const
{
    // A tool without an entry gives an empty set.
    return load().value(core::toRaw(tool));
}

void ModelVisibilityPreferences::setExcluded(bool excluded, const QString& model, core::ToolID tool)
{
    QHash<QString, QSet<QString>> all = load();
    // operator[] creates an empty set for a tool without one, so even showing a model that was
    // never hidden stores the key.
    QSet<QString>& models = all[core::toRaw(tool)];
    if (excluded) {
        models.insert(model);
    } else {
        models.remove(model);
    }
    persist(all);
}

void ModelVisibilityPreferences::showAllModels(core::ToolID tool)
{
    QHash<QString, QSet<QString>> all = load();
    // find() adds no key, unlike operator[], so a tool without an entry is left out of the store
    // and nothing is written.
    const auto found = all.find(core::toRaw(tool));
    if (found == all.end() || found->isEmpty()) {
        return;
    }
    found->clear();
    persist(all);
}

} // namespace quillmere::services
