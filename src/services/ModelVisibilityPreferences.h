#pragma once

#include "core/ToolID.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::services {

// The model names the user excluded per tool, stored under "QM.models.excluded" as a dictionary
// from a tool's raw value to a sorted array of model names. A stored dictionary of any other
// shape reads as empty, and the next change replaces it. Main thread; the store must outlive
// the object.
class ModelVisibilityPreferences : public QObject {
    Q_OBJECT

public:
    // Over base::Preferences::shared().
    static ModelVisibilityPreferences& shared();
    explicit ModelVisibilityPreferences(base::Preferences& preferences, QObject* parent = nullptr);

    // Empty when none are stored.
    QSet<QString> excludedModels(core::ToolID tool) const;
    // Hides (`excluded`) or shows one model and stores the whole map, the tool's key kept even
    // when its set is now empty.
    void setExcluded(bool excluded, const QString& model, core::ToolID tool);
    // Empties the tool's set when it holds anything; otherwise changes nothing.
    void showAllModels(core::ToolID tool);

Q_SIGNALS:
    // The stored choice changed, here or on disk.
    void changed();

private:
    QHash<QString, QSet<QString>> load() const;
    void persist(const QHash<QString, QSet<QString>>& excluded);

    base::Preferences& m_preferences;
};

} // namespace quillmere::services
