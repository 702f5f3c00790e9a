#pragma once

#include "core/ToolID.h"

#include <QString>
#include <QStringList>

namespace quillmere::core {

// Which enabled tools are not set up on this computer, for the settings' one-step hide row.
namespace visibility {

struct Provider {
    ToolID id = ToolID::Claude;
    bool isEnabled = false;
    bool isDetected = false;  // present or configured here
    bool isConnected = false; // has a reading, or extra accounts exist

    bool operator==(const Provider&) const = default;
};

// "Kimi isn't set up on this computer.", "Kimi, Qwen and Venice aren't …", "Kimi, Qwen and 3
// more aren't …"; empty for no names. `names` are display names in tool order.
QString notSetUpSentence(const QStringList& names, const QString& place);

} // namespace visibility
} // namespace quillmere::core
