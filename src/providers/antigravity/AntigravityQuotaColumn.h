#pragma once

#include <QHashFunctions>
#include <QLatin1StringView>
#include <QString>

namespace quillmere::providers::antigravity {

// One Antigravity tray column: a quota group named by its id ("gemini", "claude-and-gpt"), or
// "auto", which names no group. Compared and hashed by its raw value, the text stored under
// "QM.antigravity.menuBar.left" and in the right column's state.
struct AntigravityQuotaColumn {
    static constexpr QLatin1StringView kAuto{"auto"};

    QString rawValue;

    static AntigravityQuotaColumn automatic() { return {QString(kAuto)}; }
    bool isAuto() const { return rawValue == kAuto; }

    bool operator==(const AntigravityQuotaColumn&) const = default;
};

inline size_t qHash(const AntigravityQuotaColumn& column, size_t seed = 0) noexcept
{
    return qHash(column.rawValue, seed);
}

} // namespace quillmere::providers::antigravity
