#pragma once

#include "core/ToolDescriptor.h"
#include "core/ToolID.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::onboarding {

using core::PlaceRoot;
using core::ToolPlace;

// The folders the places are read from; plain values so tests point them at a temp HOME.
struct PlaceRoots {
    QString home;
    QString configHome; // $XDG_CONFIG_HOME, else <home>/.config
    QString dataHome;   // $XDG_DATA_HOME, else <home>/.local/share

    // From HOME, XDG_CONFIG_HOME and XDG_DATA_HOME of this process; relative XDG values are
    // ignored, as the XDG rules ask.
    static PlaceRoots fromEnvironment();
};

// The full path of `place` under `roots`.
QString placePath(const ToolPlace& place, const PlaceRoots& roots);
// Whether any place of the tool's found test (its descriptor's foundWhen) exists under `roots`.
bool isFoundInPlaces(core::ToolID tool, const PlaceRoots& roots);

// The "found on this computer" test: the tool's own view model (when its found test asks it)
// reports it configured, else one of its places exists. Main thread; reads the file
// system.
bool isToolFound(core::ToolID tool, const app::AppViewModel& model);
bool isToolFound(core::ToolID tool, const app::AppViewModel& model, const PlaceRoots& roots);
// Every found tool in tool order, Grok Bot never among them (it rides on Cursor's sign-in).
QList<core::ToolID> foundTools(const app::AppViewModel& model);
// The enabled tools that are found, in tool order.
QList<core::ToolID> trackedTools(const app::AppViewModel& model);
// The tool's menu-bar text trimmed of spaces and tabs; none without a provider, before the figure
// it shows has been read, or when the text is blank.
std::optional<QString> toolReadingText(core::ToolID tool, const app::AppViewModel& model);
// What the figure of toolReadingText() leaves out ("Leaves out items in EUR"); none whenever
// toolReadingText() gives none.
std::optional<QString> toolReadingNote(core::ToolID tool, const app::AppViewModel& model);

// Where a tool stands on the tools step. The order is the display rank.
enum class ToolSetupStatus {
    Ready = 0,    // found (or signed in on this step) and enabled
    FoundOff = 1, // found (or signed in on this step) but not enabled
    NotSetUp = 2, // not found
};

ToolSetupStatus toolSetupStatus(bool found, bool enabled);
// All of `statuses`' tools sorted by status rank, tools of equal rank kept in the given order.
QList<core::ToolID> displayOrder(const QList<QPair<core::ToolID, ToolSetupStatus>>& statuses);

// What applying the tools step's picks changes, each list in the order of `all`.
struct ToolPickChanges {
    QList<core::ToolID> turnOn;
    QList<core::ToolID> turnOff;
    QList<core::ToolID> toSetUp;

    bool operator==(const ToolPickChanges&) const = default;
};

// turnOn: picked and not enabled; turnOff: not picked, found and enabled; toSetUp: picked and
// not found. An enabled tool that is neither picked nor found is never turned off.
ToolPickChanges toolPickChanges(const QList<core::ToolID>& all, const QSet<core::ToolID>& picked,
                                const QSet<core::ToolID>& found, const QSet<core::ToolID>& enabled);
// `["claude", "codex"]`, `[]` when empty: how the picker's log line writes a list.
QString quotedRawList(const QList<core::ToolID>& tools);

} // namespace quillmere::ui::onboarding
