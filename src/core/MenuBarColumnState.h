#pragma once

#include "core/ToolID.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::core {

// One tool's choice of the reading shown to the right of its main menu-bar reading, stored as
// the column's raw value under "QM.<tool>.menuBar.right" ("off": none). Lives on the main
// thread for the whole run; the settings write it, the menu bar reads it.
class MenuBarColumnState : public QObject {
    Q_OBJECT

public:
    static constexpr QLatin1StringView kOff{"off"};

    // `preferences` must outlive this object. Reads the stored choice, "off" when none.
    MenuBarColumnState(QString rightKey, QString rememberedKey, base::Preferences& preferences,
                       QObject* parent = nullptr);
    // The keys of `tool`: "QM.<raw>.menuBar.right" and "QM.<raw>.menuBar.rightRemembered".
    MenuBarColumnState(ToolID tool, base::Preferences& preferences, QObject* parent = nullptr);

    const QString& rightKey() const { return m_rightKey; }
    // Where the settings keep the last right column while it is off; never touched here.
    const QString& rememberedKey() const { return m_rememberedKey; }
    const QString& rightRaw() const { return m_rightRaw; }
    // The column the settings show while the user looks at a choice, before it is kept.
    const std::optional<QString>& preview() const { return m_preview; }
    void setPreview(const std::optional<QString>& raw);
    // Stores a pending preview as the right column and clears it; nothing without one.
    void commitPreview();
    // The right column's raw value, the preview first; nullopt when it is off.
    std::optional<QString> effectiveRightKey() const;

    // Stores and writes the choice when it differs.
    void setRightRaw(const QString& raw);
    // Synced settings changed `keys` on another computer: take over a new right choice.
    void handleSettingsDidChange(const QSet<QString>& keys);

Q_SIGNALS:
    void rightRawChanged();
    void previewChanged();

private:
    base::Preferences& m_preferences; // owned by the application
    const QString m_rightKey;
    const QString m_rememberedKey;
    QString m_rightRaw;
    std::optional<QString> m_preview;
};

} // namespace quillmere::core
