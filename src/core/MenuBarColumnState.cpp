/*
 * Holds one tool's right-column choice in memory, in step with the preferences, plus an unsaved
 * preview that takes precedence over it. User choices, committed previews and synced changes all
 * pass through setRightRaw(), which stores the value and signals only on a real change.
 */
#include "core/MenuBarColumnState.h"

#include "base/Broadcasts.h"
#include "base/Preferences.h"
#include "core/SyncedSettings.h"

#include <functional>
#include <utility>

namespace quillmere::core {

namespace {

QString toolKey(ToolID tool, QLatin1StringView suffix)
{
    return QStringLiteral("QM.") + toRaw(tool) + suffix;
}

} // namespace

// The key parameters are moved from, so the stored choice is read through m_rightKey, which
// therefore has to stay declared before m_rightRaw.
MenuBarColumnState::MenuBarColumnState(QString rightKey, QString rememberedKey,
                                       base::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_rightKey(std::move(rightKey))
    , m_rememberedKey(std::move(rememberedKey))
    , m_rightRaw(preferences.string(m_rightKey).value_or(kOff))
{
    // Lives as long as this state: Qt drops the connection with it.
    connect(&base::Broadcasts::instance(), &base::Broadcasts::settingsDidChange, this,
            &MenuBarColumnState::handleSettingsDidChange);
}

MenuBarColumnState::MenuBarColumnState(ToolID tool, base::Preferences& preferences, QObject* parent)
    : MenuBarColumnState(toolKey(tool, QLatin1StringView(".menuBar.right")),
                         toolKey(tool, QLatin1StringView(".menuBar.rightRemembered")), preferences,
                         parent)
{
}

std::optional<QString> MenuBarColumnState::effectiveRightKey() const
{
    // A preview of "off" differs from no preview: it hides a stored column.
    const QString& raw = m_preview.value_or(m_rightRaw);
    if (raw == kOff) {
        return std::nullopt;
    }
    return raw;
}

void MenuBarColumnState::setPreview(const std::optional<QString>& raw)
{
    if (m_preview == raw) {
        return;
    }
    m_preview = raw;
    Q_EMIT previewChanged();
}

void MenuBarColumnState::commitPreview()
{
    if (!m_preview) {
        return;
    }
    // Copied first because clearing the preview destroys the value. Listeners hear
    // previewChanged() while rightRaw() is still the old choice, then rightRawChanged() if the
    // kept one differs.
    const QString kept = *m_preview;
    setPreview(std::nullopt);
    setRightRaw(kept);
}

void MenuBarColumnState::setRightRaw(const QString& raw)
{
    if (m_rightRaw == raw) {
        return;
    }
    // Updated before the signal so that slots reading rightRaw() get the new choice.
    m_rightRaw = raw;
    m_preferences.setString(m_rightKey, raw);
    Q_EMIT rightRawChanged();
}

void MenuBarColumnState::handleSettingsDidChange(const QSet<QString>& keys)
{
    SyncedSettings(m_preferences, keys)
        .text(m_rightKey, m_rightRaw, std::bind_front(&MenuBarColumnState::setRightRaw, this));
}

} // namespace quillmere::core
