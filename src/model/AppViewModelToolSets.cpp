/*
 * Keeps the tool sets and the order in memory and in the preferences in step. The load functions
 * read a key, repair or fill in what is absent, and some write the result back; the setters
 * assign, signal and save. Turning a tool on or off also moves the selection and, once the model
 * has started, starts or stops providers, rebuilds accounts and publishes widgets. Synced changes
 * go through the same setters as the rest, so they have the same effects.
 */
#include "base/Observed.h"
#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/SyncedSettings.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <functional>
#include <utility>

// The tool sets and the tool order: what is on, what the tray shows, what is muted and in which
// order the tools stand, loaded from and saved to the "QM." preferences.

namespace quillmere::app {

Q_LOGGING_CATEGORY(lcMenuBarVisibility, "quillmere.app.MenuBarVisibility")

using core::ToolID;
using core::ToolProvider;

namespace {

const QString kEnabledTools = QStringLiteral("QM.enabledTools");
// Records which tools have been met before, which lets loadEnabledTools tell a new tool from one
// the user switched off.
const QString kIntroducedTools = QStringLiteral("QM.introducedTools");
const QString kMenuBarEnabledTools = QStringLiteral("QM.menuBarEnabledTools");
const QString kMutedTools = QStringLiteral("QM.menuBar.mutedUntilReset");
const QString kMuteDates = QStringLiteral("QM.menuBar.mutedUntilResetDates");
const QString kToolOrder = QStringLiteral("QM.toolOrder");

// The tools a stored list names; nullopt unless it is an array of strings only.
std::optional<QList<ToolID>> toolList(const std::optional<QJsonArray>& array)
{
    if (!array) {
        return std::nullopt;
    }
    QList<ToolID> tools;
    for (const QJsonValue& value : *array) {
        if (!value.isString()) {
            // One entry that is not a string rejects the whole list, so the caller treats it as
            // not stored.
            return std::nullopt;
        }
        // Unknown names are skipped. A list of nothing but unknown names therefore gives an empty
        // list, not nullopt.
        if (const std::optional<ToolID> tool = core::toolIDFromRaw(value.toString())) {
            tools.append(*tool);
        }
    }
    return tools;
}

QSet<ToolID> toSet(const QList<ToolID>& tools)
{
    return QSet<ToolID>(tools.begin(), tools.end());
}

QSet<ToolID> defaultTools()
{
    // Opt-in tools start switched off.
    return core::supportedToolSet() - core::optInToolSet();
}

QJsonArray rawValues(const QSet<ToolID>& tools)
{
    QJsonArray array;
    // Walks the fixed tool list because a QSet has no dependable order; equal sets are thus
    // written as equal arrays.
    for (const ToolID tool : core::allToolIDs()) {
        if (tools.contains(tool)) {
            array.append(core::toRaw(tool));
        }
    }
    return array;
}

} // namespace

std::optional<QSet<ToolID>> AppViewModel::storedToolSet(const QString& key) const
{
    const std::optional<QList<ToolID>> tools = toolList(m_preferences.array(key));
    return tools ? std::optional<QSet<ToolID>>(toSet(*tools)) : std::nullopt;
}

void AppViewModel::writeToolSet(const QString& key, const QSet<ToolID>& tools)
{
    m_preferences.setArray(key, rawValues(tools));
}

QSet<ToolID> AppViewModel::loadEnabledTools()
{
    const std::optional<QJsonArray> storedArray = m_preferences.array(kEnabledTools);
    const std::optional<QList<ToolID>> stored = toolList(storedArray);
    const QSet<ToolID> introduced = storedToolSet(kIntroducedTools).value_or(QSet<ToolID>());
    // Judged on the raw array: a list holding only unknown names is not empty here, though it
    // yields no tools.
    const bool storedEmpty = !storedArray || storedArray->isEmpty();
    // An empty enabled list is taken as the user's choice only if some tool has been introduced
    // before. Otherwise, or if the list is unreadable, the defaults are written.
    if (!stored || (storedEmpty && introduced.isEmpty())) {
        // All supported tools are marked as met, opt-in ones too, so the next load finds nothing
        // new.
        writeToolSet(kIntroducedTools, core::supportedToolSet());
        writeToolSet(kEnabledTools, defaultTools());
        // An existing tray list, whatever it holds, is left for loadMenuBarTools to judge.
        if (!m_preferences.contains(kMenuBarEnabledTools)) {
            writeToolSet(kMenuBarEnabledTools, core::supportedToolSet());
        }
        return defaultTools();
    }
    QSet<ToolID> result = toSet(*stored);
    // With Claude and Codex introduced and Gemini newly supported, only Gemini is new. It is
    // switched on unless it is opt-in, while a Codex the user turned off stays off.
    const QSet<ToolID> newTools = core::supportedToolSet() - introduced;
    if (!newTools.isEmpty()) {
        result |= newTools - core::optInToolSet();
        // New opt-in tools are recorded as well, although they are not switched on.
        writeToolSet(kIntroducedTools, introduced | newTools);
        writeToolSet(kEnabledTools, result);
    }
    return result;
}

QSet<ToolID> AppViewModel::loadMenuBarTools()
{
    if (const std::optional<QSet<ToolID>> stored = storedToolSet(kMenuBarEnabledTools)) {
        const QSet<ToolID> result = nonEmptyMenuBarTools(*stored);
        // Only an empty stored set needs writing back, since any other comes out of
        // nonEmptyMenuBarTools unchanged.
        if (stored->isEmpty()) {
            writeToolSet(kMenuBarEnabledTools, result);
        }
        return result;
    }
    const std::optional<QJsonArray> enabled = m_preferences.array(kEnabledTools);
    const std::optional<QList<ToolID>> enabledTools = toolList(enabled);
    // With no readable tray list, the tray starts from the enabled tools. toolList gives a value
    // only when the array exists, so reading the array here is valid.
    if (enabledTools && !enabled->isEmpty()) {
        // Copied exactly as stored, names of unknown tools included.
        m_preferences.setArray(kMenuBarEnabledTools, *enabled);
        return toSet(*enabledTools);
    }
    writeToolSet(kMenuBarEnabledTools, core::supportedToolSet());
    return core::supportedToolSet();
}

QSet<ToolID> AppViewModel::loadMutedTools() const
{
    return storedToolSet(kMutedTools).value_or(QSet<ToolID>());
}

QHash<ToolID, base::Instant> AppViewModel::loadMuteDates() const
{
    const QJsonObject stored = m_preferences.dictionary(kMuteDates).value_or(QJsonObject());
    QHash<ToolID, base::Instant> dates;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it.value().isDouble()) {
            // A single value that is not a number discards all dates, not just that one.
            return {};
        }
        if (const std::optional<ToolID> tool = core::toolIDFromRaw(it.key())) {
            dates.insert(*tool, base::Instant::fromSecondsSince1970(it.value().toDouble()));
        }
    }
    return dates;
}

std::optional<QList<ToolID>> AppViewModel::storedOrder() const
{
    const std::optional<QList<ToolID>> stored = toolList(m_preferences.array(kToolOrder));
    if (!stored) {
        return std::nullopt;
    }
    QList<ToolID> order;
    for (const ToolID tool : *stored) {
        // The first mention of a tool fixes its place; later duplicates are dropped.
        if (!order.contains(tool)) {
            order.append(tool);
        }
    }
    // Has to come before the missing tools are added, or a list naming no known tool would pass
    // for a stored order.
    if (order.isEmpty()) {
        return std::nullopt;
    }
    // Tools the stored list lacks go to the end. A stored Codex, Codex, Claude becomes Codex,
    // Claude and then the other supported tools.
    for (const ToolID tool : core::supportedToolIDs()) {
        if (!order.contains(tool)) {
            order.append(tool);
        }
    }
    return order;
}

QList<ToolID> AppViewModel::loadToolOrder() const
{
    return storedOrder().value_or(core::supportedToolIDs());
}

QSet<ToolID> AppViewModel::nonEmptyMenuBarTools(const QSet<ToolID>& tools) const
{
    if (!tools.isEmpty()) {
        return tools;
    }
    const QSet<ToolID> restored = fallbackMenuBarTools();
    qCInfo(lcMenuBarVisibility).noquote()
        << QStringLiteral("menu-bar visibility was empty; restored %1 provider(s)")
               .arg(restored.size());
    return restored;
}

QSet<ToolID> AppViewModel::fallbackMenuBarTools() const
{
    // Reads the saved set, not m_enabledToolIDs, so the result follows what was last written under
    // that key.
    const QSet<ToolID> enabled = storedToolSet(kEnabledTools).value_or(QSet<ToolID>());
    return enabled.isEmpty() ? core::supportedToolSet() : enabled;
}

void AppViewModel::setEnabledToolIDs(const QSet<ToolID>& tools)
{
    // The previous set is copied before the assignment because enabledToolsDidChange needs both to
    // work out what changed.
    const QSet<ToolID> old = m_enabledToolIDs;
    m_enabledToolIDs = tools;
    if (old != tools) {
        Q_EMIT enabledToolIDsChanged();
    }
    // Called even when the set is the same, so it is saved each time; only the signal depends on a
    // change.
    enabledToolsDidChange(old);
}

void AppViewModel::enabledToolsDidChange(const QSet<ToolID>& old)
{
    writeToolSet(kEnabledTools, m_enabledToolIDs);
    // When the selected tool has been switched off, the first enabled provider takes over. With no
    // enabled provider the selection stays as it is.
    if (!m_enabledToolIDs.contains(m_selectedToolID)) {
        const QList<ToolProvider*> enabled = orderedEnabledProviders();
        if (!enabled.isEmpty()) {
            setSelectedToolID(enabled.first()->toolID());
        }
    }
    // Before the start only saving and the selection matter; no provider is started or stopped
    // from here.
    if (!m_started) {
        return;
    }
    // Tools in exactly one of the two sets: from Claude and Codex to Codex and Cursor, the change
    // is Claude and Cursor.
    const QSet<ToolID> changed = (old - m_enabledToolIDs) | (m_enabledToolIDs - old);
    if (changed.isEmpty()) {
        return;
    }
    for (const auto& p : m_providers) {
        if (changed.contains(p->toolID())) {
            startOrStop(*p);
        }
    }
    // Only these three tools have account selections here, so a change to other tools leaves the
    // accounts alone.
    if (changed.contains(ToolID::Claude) || changed.contains(ToolID::Codex) ||
        changed.contains(ToolID::Cursor)) {
        rebuildAccounts();
    }
    publishWidgets();
}

void AppViewModel::setToolEnabled(ToolID tool, bool enabled)
{
    QSet<ToolID> tools = m_enabledToolIDs;
    if (enabled) {
        tools.insert(tool);
    } else {
        tools.remove(tool);
        const QList<ToolProvider*> configured = configuredProviders();
        // Switching off the last tool puts the first configured provider's tool back, which may be
        // the very one just removed. The set can end up empty only when nothing is configured.
        if (tools.isEmpty() && !configured.isEmpty()) {
            tools.insert(configured.first()->toolID());
        }
    }
    setEnabledToolIDs(tools);
}

void AppViewModel::setMenuBarEnabledToolIDs(const QSet<ToolID>& tools)
{
    if (base::assignIfChanged(m_menuBarEnabledToolIDs, tools)) {
        Q_EMIT menuBarEnabledToolIDsChanged();
    }
    // Saved even without a change, and through saveMenuBarTools so that an empty set is not
    // written as it is.
    saveMenuBarTools();
}

void AppViewModel::saveMenuBarTools()
{
    if (m_menuBarEnabledToolIDs.isEmpty()) {
        // The setter calls this function again. That second pass finds the restored set and writes
        // it, which ends the recursion as long as the supported set is not empty.
        setMenuBarEnabledToolIDs(nonEmptyMenuBarTools(m_menuBarEnabledToolIDs));
        return;
    }
    writeToolSet(kMenuBarEnabledTools, m_menuBarEnabledToolIDs);
}

void AppViewModel::setMenuBarEnabled(ToolID tool, bool enabled)
{
    if (enabled) {
        m_menuBarEnabledToolIDs.insert(tool);
    } else {
        m_menuBarEnabledToolIDs.remove(tool);
    }
    // Sent whether or not the set changed. If the last tool was removed, listeners see an empty
    // set here and get a second signal once saveMenuBarTools has restored it.
    Q_EMIT menuBarEnabledToolIDsChanged();
    saveMenuBarTools();
}

void AppViewModel::setToolOrderSaving(const QList<ToolID>& order)
{
    if (base::assignIfChanged(m_toolOrder, order)) {
        Q_EMIT toolOrderChanged();
    }
    QJsonArray array;
    for (const ToolID tool : m_toolOrder) {
        array.append(core::toRaw(tool));
    }
    m_preferences.setArray(kToolOrder, array);
}

void AppViewModel::setToolOrder(const QList<ToolID>& order)
{
    const QList<ToolID> resolved = resolvedToolOrder();
    // The new order must hold the same tools as the resolved one. The size test catches duplicates
    // the sets hide: Claude, Claude, Codex equals Claude, Codex as a set.
    if (order.size() != resolved.size() || toSet(order) != toSet(resolved)) {
        return;
    }
    QList<ToolID> reordered = m_toolOrder;
    qsizetype next = 0;
    // Tools outside the resolved order keep their slots. With Claude, Gemini, Codex stored and
    // Gemini not resolved, the order Codex, Claude gives Codex, Gemini, Claude.
    for (ToolID& slot : reordered) {
        if (resolved.contains(slot)) {
            slot = order[next++];
        }
    }
    if (reordered != m_toolOrder) {
        setToolOrderSaving(reordered);
    }
}

void AppViewModel::applySyncedToolSettings(const QSet<QString>& keys)
{
    for (core::MenuBarColumnState* state : std::as_const(m_meterColumnStates)) {
        state->handleSettingsDidChange(keys);
    }
    const core::SyncedSettings synced(m_preferences, keys);
    // Each call pairs the current value with a reader that gives nullopt for an unreadable list
    // and a setter that also saves. The order goes to setToolOrderSaving, so the same-tools test
    // of setToolOrder does not apply to it.
    synced.value(
        kToolOrder, m_toolOrder, [this] { return storedOrder(); },
        std::bind_front(&AppViewModel::setToolOrderSaving, this));
    synced.value(
        kEnabledTools, m_enabledToolIDs, [this] { return storedToolSet(kEnabledTools); },
        std::bind_front(&AppViewModel::setEnabledToolIDs, this));
    synced.value(
        kMenuBarEnabledTools, m_menuBarEnabledToolIDs,
        [this] { return storedToolSet(kMenuBarEnabledTools); },
        std::bind_front(&AppViewModel::setMenuBarEnabledToolIDs, this));
}

void AppViewModel::saveMutedTools()
{
    writeToolSet(kMutedTools, m_mutedToolIDs);
}

void AppViewModel::saveMuteDates()
{
    QJsonObject dates;
    for (auto it = m_mutedUntil.begin(); it != m_mutedUntil.end(); ++it) {
        // Stored as a plain number of seconds, the only form loadMuteDates accepts.
        dates.insert(core::toRaw(it.key()), it.value().secondsSince1970);
    }
    m_preferences.setDictionary(kMuteDates, dates);
}

} // namespace quillmere::app
