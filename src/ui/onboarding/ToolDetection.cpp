/*
 * Works out which tools are present on this computer and where they stand. Environment variables
 * give the root folders, a tool's descriptor gives places below them, and a tool counts as found
 * when its provider says it is configured or one of those places exists. Nothing is cached: a call
 * looks at the file system again, so callers that walk all tools read the roots once and pass them
 * on. The status, ordering and pick functions further down work on plain values and touch neither
 * the model nor the disk.
 */
#include "ui/onboarding/ToolDetection.h"

#include "core/ToolProvider.h"
#include "model/AppViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>

namespace quillmere::ui::onboarding {

using core::ToolID;

namespace {

// An absolute XDG value wins; anything else falls back to the folder below home.
QString xdgFolder(const QProcessEnvironment& environment, const char* variable, const QString& home,
                  const char* fallback)
{
    // An unset variable reads as empty and takes the fallback too. With home "/home/u",
    // "/tmp/cfg/" gives "/tmp/cfg", while "cfg" gives "/home/u/.config".
    const QString value = environment.value(QLatin1String(variable));
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir(home).filePath(QLatin1String(fallback));
}

} // namespace

PlaceRoots PlaceRoots::fromEnvironment()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    PlaceRoots roots;
    // Must be set before the two lines below, whose fallbacks are built from it. QDir::homePath()
    // stands in only when HOME is not set.
    roots.home = environment.value(QStringLiteral("HOME"), QDir::homePath());
    roots.configHome = xdgFolder(environment, "XDG_CONFIG_HOME", roots.home, ".config");
    roots.dataHome = xdgFolder(environment, "XDG_DATA_HOME", roots.home, ".local/share");
    return roots;
}

QString placePath(const ToolPlace& place, const PlaceRoots& roots)
{
    const QString relative = QLatin1String(place.path);
    switch (place.root) {
    case PlaceRoot::ConfigHome:
        return QDir(roots.configHome).filePath(relative);
    case PlaceRoot::DataHome:
        return QDir(roots.dataHome).filePath(relative);
    case PlaceRoot::Home:
        break;
    }
    return QDir(roots.home).filePath(relative);
}

bool isFoundInPlaces(ToolID tool, const PlaceRoots& roots)
{
    const core::ToolFoundTest& test = core::toolDescriptor(tool).foundWhen;
    // Stops at the first place that exists; a tool without places is not found. A folder counts as
    // well as a file, and a link whose target is gone does not.
    return std::any_of(test.places.begin(), test.places.end(), [&roots](const ToolPlace& place) {
        return QFileInfo::exists(placePath(place, roots));
    });
}

bool isToolFound(ToolID tool, const app::AppViewModel& model, const PlaceRoots& roots)
{
    // A provider that is missing or not configured does not settle the matter: the places are
    // still looked at.
    if (core::toolDescriptor(tool).foundWhen.asksTool) {
        // Claude's own test looks at the credentials it holds in memory before any file.
        if (const core::ToolProvider* provider = model.provider(tool);
            provider && provider->isConfigured()) {
            return true;
        }
    }
    return isFoundInPlaces(tool, roots);
}

bool isToolFound(ToolID tool, const app::AppViewModel& model)
{
    return isToolFound(tool, model, PlaceRoots::fromEnvironment());
}

QList<ToolID> foundTools(const app::AppViewModel& model)
{
    const PlaceRoots roots = PlaceRoots::fromEnvironment();
    QList<ToolID> found;
    for (const ToolID tool : core::supportedToolIDs()) {
        // The Grok Bot test comes first and saves its file look-ups. trackedTools() below has no
        // such exception.
        if (tool != ToolID::GrokBot && isToolFound(tool, model, roots)) {
            found.append(tool);
        }
    }
    return found;
}

QList<ToolID> trackedTools(const app::AppViewModel& model)
{
    const PlaceRoots roots = PlaceRoots::fromEnvironment();
    QList<ToolID> tracked;
    for (const ToolID tool : core::supportedToolIDs()) {
        // The set look-up goes first, so tools that are turned off cost no file access.
        if (model.enabledToolIDs().contains(tool) && isToolFound(tool, model, roots)) {
            tracked.append(tool);
        }
    }
    return tracked;
}

std::optional<QString> toolReadingText(ToolID tool, const app::AppViewModel& model)
{
    const core::ToolProvider* provider = model.provider(tool);
    if (!provider || !provider->lastUpdated() || !provider->hasMenuBarReading()) {
        return std::nullopt;
    }
    // Trimmed by hand so that only spaces and tabs go; QString::trimmed() would take line breaks
    // as well. Two spaces, "$4", a space and a tab give first = 2 and last = 4, so "$4" is left.
    QString text = provider->menuBarText();
    qsizetype first = 0;
    while (first < text.size() && (text[first] == u' ' || text[first] == u'\t')) {
        ++first;
    }
    qsizetype last = text.size();
    // The bound at first matters for blank text: three spaces leave first and last both at 3, and
    // the empty result becomes no reading.
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t')) {
        --last;
    }
    text = text.mid(first, last - first);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> toolReadingNote(ToolID tool, const app::AppViewModel& model)
{
    if (!toolReadingText(tool, model)) {
        return std::nullopt;
    }
    const core::ToolProvider* provider = model.provider(tool);
    return provider ? provider->menuBarNote() : std::nullopt;
}

ToolSetupStatus toolSetupStatus(bool found, bool enabled)
{
    // Being found is tested first, so a tool that is enabled but not found is NotSetUp, not Ready.
    if (!found) {
        return ToolSetupStatus::NotSetUp;
    }
    return enabled ? ToolSetupStatus::Ready : ToolSetupStatus::FoundOff;
}

QList<ToolID> displayOrder(const QList<QPair<ToolID, ToolSetupStatus>>& statuses)
{
    QList<QPair<ToolID, ToolSetupStatus>> sorted = statuses;
    // Sorts by the numeric values of the enum, so renumbering it reorders the page. The sort must
    // be stable: A NotSetUp, B Ready, C NotSetUp, D FoundOff gives B, D, A, C, with A still before
    // C.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& left, const auto& right) {
        return static_cast<int>(left.second) < static_cast<int>(right.second);
    });
    QList<ToolID> order;
    order.reserve(sorted.size());
    for (const auto& entry : sorted) {
        order.append(entry.first);
    }
    return order;
}

ToolPickChanges toolPickChanges(const QList<ToolID>& all, const QSet<ToolID>& picked,
                                const QSet<ToolID>& found, const QSet<ToolID>& enabled)
{
    ToolPickChanges changes;
    // No picks means no changes, not "turn everything off".
    if (picked.isEmpty()) {
        return changes;
    }
    for (const ToolID tool : all) {
        const bool isPicked = picked.contains(tool);
        // The three tests are independent, so a tool can land in two lists. With all = A, B, C,
        // picked = A, found = B and enabled = B, C: A goes to turnOn and toSetUp, B to turnOff,
        // and C stays on because it was not found.
        if (isPicked && !enabled.contains(tool)) {
            changes.turnOn.append(tool);
        }
        if (!isPicked && found.contains(tool) && enabled.contains(tool)) {
            changes.turnOff.append(tool);
        }
        if (isPicked && !found.contains(tool)) {
            changes.toSetUp.append(tool);
        }
    }
    return changes;
}

QString quotedRawList(const QList<ToolID>& tools)
{
    QStringList quoted;
    for (const ToolID tool : tools) {
        quoted.append(u'"' + core::toRaw(tool) + u'"');
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

} // namespace quillmere::ui::onboarding
