#pragma once

#include <QLatin1StringView>

namespace quillmere::system {

// Where a running quillmere-widgets answers on the session bus. PlacedWidgets returns a JSON
// array of {"kind": text, "family": text, "configuration": object}.
inline constexpr QLatin1StringView kWidgetHostService{"org.quillmere.Widgets"};
inline constexpr QLatin1StringView kWidgetHostPath{"/Widgets"};
inline constexpr QLatin1StringView kWidgetHostInterface{"org.quillmere.Widgets"};
inline constexpr QLatin1StringView kWidgetHostReloadAllTimelines{"ReloadAllTimelines"};
inline constexpr QLatin1StringView kWidgetHostPlacedWidgets{"PlacedWidgets"};

} // namespace quillmere::system
