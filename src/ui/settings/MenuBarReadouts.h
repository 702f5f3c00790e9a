#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::core {
class MenuBarColumnsProvider;
class ProviderUsageViewModel;
} // namespace quillmere::core
namespace quillmere::providers::claude {
class ClaudeUsageViewModel;
}
namespace quillmere::providers::codex {
class CodexUsageViewModel;
}
namespace quillmere::providers::cursor {
class CursorUsageViewModel;
}
namespace quillmere::ui::menubar {
class ProviderMeterColumns;
}

namespace quillmere::ui::settings {

// How the settings change a tool's two menu-bar readouts: the left one is the tool's own stored
// choice, the right one its MenuBarColumnState; the last right readout given up is remembered
// under the state's remembered key. Readouts are raw column values. The two columns never show
// the same readout: choosing on one side what the other shows swaps them. Main thread; the
// tool's objects and the preferences outlive this value.
class MenuBarReadouts {
public:
    // `storeLeft` keeps a left readout the tool's own way; `fallback` is the tool's usual
    // partner for a left readout, or none. `suggestsResolved`: a remembered right readout is
    // suggested as the tool's plan reads it now rather than as stored. `suggestsOnlyOffered`:
    // a remembered readout or partner is suggested only while the tool offers it as it is, not
    // merely what the plan turns it into.
    MenuBarReadouts(core::MenuBarColumnsProvider& columns, base::Preferences& preferences,
                    std::function<void(const QString&)> storeLeft,
                    std::function<std::optional<QString>(const QString&)> fallback,
                    bool suggestsResolved = false, bool suggestsOnlyOffered = false);

    // Claude: its slots, its default partner of a left slot.
    static MenuBarReadouts claude(providers::claude::ClaudeUsageViewModel& viewModel,
                                  base::Preferences& preferences);
    // Codex: its display modes, as a weekly-only plan reads them.
    static MenuBarReadouts codex(providers::codex::CodexUsageViewModel& viewModel,
                                 base::Preferences& preferences);
    // Cursor: its display modes, the left one its display mode; the usual partner is the other
    // quota share (the larger one beside a spending readout).
    static MenuBarReadouts cursor(providers::cursor::CursorUsageViewModel& viewModel,
                                  base::Preferences& preferences);
    // A snapshot tool: its meters, the left one its preferred menu-bar meter.
    static MenuBarReadouts snapshot(menubar::ProviderMeterColumns& columns,
                                    core::ProviderUsageViewModel& viewModel,
                                    base::Preferences& preferences);

    // Makes `readout` the left one; what was left moves right when `readout` was the right one.
    void setMenuBarLeftColumn(const QString& readout);
    // Makes `readout` the right one and remembers it; "off" or an unknown readout does nothing.
    void setMenuBarRightColumn(const QString& readout);
    // One column remembers and gives up the right readout; two brings one back.
    void setMenuBarColumnCount(bool two);
    void swapMenuBarColumns();
    // The right readout two columns would bring back: the remembered one, the tool's usual
    // partner, else the first other offered readout; none when the tool offers no second one.
    std::optional<QString> suggestedMenuBarRightColumn() const;

    // Whether a right readout is in effect.
    bool hasTwoColumns() const;

private:
    bool qualifies(const QString& readout) const;

    core::MenuBarColumnsProvider& m_columns;
    base::Preferences& m_preferences;
    std::function<void(const QString&)> m_storeLeft;
    std::function<std::optional<QString>(const QString&)> m_fallback;
    bool m_suggestsResolved = false;
    bool m_suggestsOnlyOffered = false;
};

} // namespace quillmere::ui::settings
