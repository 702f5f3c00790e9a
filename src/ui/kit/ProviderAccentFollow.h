#pragma once

#include "ui/kit/ProviderAccent.h"

namespace quillmere::ui::kit {

// Whether a view that draws in its provider accent, having handled `event`, must be built again:
// `event` may have changed the accent it reads (providerAccentMayChange(): an accent set above,
// or a new parent; never its being taken out of one) and `read()`, the accent it reads now,
// differs from `drawn`, the one it was built with. `read` is called only for such an event. Main
// thread.
template <typename Accent, typename Read>
bool providerAccentMoved(const QWidget& widget, const QEvent& event, const Accent& drawn,
                         const Read& read)
{
    return providerAccentMayChange(widget, event) && read() != drawn;
}

} // namespace quillmere::ui::kit
