#pragma once

#include "core/ToolID.h"

#include <memory>
#include <span>

namespace quillmere::providers {
class ProviderResetNotifier;
}

namespace quillmere::core {

class ProviderUsageService;
struct ProviderUsageEnvironment;
class ToolProvider;

// Where a tool leaves its traces on Linux: a path below the XDG config or data folder, or below
// the home folder (the tool's dot folder).
enum class PlaceRoot { ConfigHome, DataHome, Home };

struct ToolPlace {
    PlaceRoot root;
    const char* path;
};

// Onboarding's "found on this computer" row of a tool: the places that show it is set up, XDG
// folders first and then dot folders, and whether the tool's own view model is asked first (for
// what no file shows: credentials held in memory, keys in the keyring, added accounts).
struct ToolFoundTest {
    std::span<const ToolPlace> places{};
    bool asksTool = true;
};

// Where a tool's own key comes from: the keyring account it is saved under, the environment
// variables and the key files below the home folder ("/.config/…") other tools keep, each list
// in priority order. A tool without a key of its own has no account.
struct ToolKeySources {
    const char* account = nullptr;
    std::span<const char* const> environmentNames{};
    std::span<const char* const> homeFiles{};
};

// The one action a tool's onboarding card offers while the tool is not set up.
enum class ToolSetup {
    None,     // the hint says what to do
    SignIn,   // signs in from the card
    Settings, // a key or session pasted in the tool's settings pane
};

// A tool's own view model (Claude, Codex, Cursor …), stopped. The notifier, when given, must
// outlive it. Main thread.
using ToolProviderFactory = std::unique_ptr<ToolProvider> (*)(const ProviderUsageEnvironment&,
                                                              providers::ProviderResetNotifier*);
// The usage service a generic view model reads. Main thread.
using ToolServiceFactory =
    std::shared_ptr<ProviderUsageService> (*)(const ProviderUsageEnvironment&);

// Everything the program knows of one tool that is not its provider's own logic. Each tool's
// folder defines one (tools::k<Tool>, listed in core/ToolList.def); the tables and switches of
// the other subsystems read it. Constant data only, so every descriptor is ready before any code
// runs and may be read from any thread; the factories run on the main thread.
struct ToolDescriptor {
    ToolID id;
    const char* raw;         // stored in preferences, file names, JSON and URLs
    const char* displayName; // "Venice"
    const char* shortCode;   // three upper-case letters, the tray label
    int accent[3];           // sRGB, opaque
    const char* brandHex;    // the widgets' brand colour, "E05A2D"
    bool optIn;              // off at a first launch

    // Exactly one of the two: a rich tool builds its own view model, a generic tool a service
    // for the generic view model.
    ToolProviderFactory makeProvider = nullptr;
    ToolServiceFactory makeService = nullptr;
    // Generic tools: the web page the card opens, whether usage notices are on by default at
    // 70 % and 90 %, and whether the tray keeps a right column for it.
    const char* consolePage = nullptr;
    bool notifiesByDefault = true;
    bool hasMenuBarRightColumn = false;
    ToolKeySources keySources{};

    // Settings: the provider pane's description, as pieces joined by a space (none before a
    // piece that opens with a punctuation mark); the command of its terminal hint; whether a
    // missing or refused credential is a key pasted in the pane; whether the pane shows one key
    // field for the tool's key sources.
    std::span<const char* const> description{};
    const char* signInCommand = nullptr;
    bool asksForProviderKey = false;
    bool hasKeyField = false;

    // Onboarding: the found test, the set-up hint a card shows while the tool is not set up, and
    // the card's action then.
    ToolFoundTest foundWhen{};
    const char* toolSetupHint = nullptr;
    ToolSetup setup = ToolSetup::None;
};

// The descriptor of `tool`.
const ToolDescriptor& toolDescriptor(ToolID tool);
// Every descriptor, in tool order.
std::span<const ToolDescriptor* const> toolDescriptors();

// Defined in the tools' own folders.
namespace tools {
#define QUILLMERE_TOOL(tool, folder) extern const ToolDescriptor k##tool;
#include "core/ToolList.def"
#undef QUILLMERE_TOOL
} // namespace tools

} // namespace quillmere::core
