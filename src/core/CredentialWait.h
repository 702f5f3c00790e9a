#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::core {

// Paces re-asks with credentials that were refused or missing: after each failed ask the next
// is due 300, 600, then 900 seconds later, or at once when the watched sign-in file changed.
// A plain value owned by one view model on the main thread; isDue() may read the file's
// modification time, nothing more.
struct CredentialWait {
    static constexpr int kMaxAsks = 3;
    static constexpr double kStepSeconds = 300;

    int asks = 0;                           // failed asks since the last reset, 0…3
    std::optional<base::Instant> nextAskAt; // absent: at once
    std::optional<base::Instant> signInStamp;
    std::optional<QString> signInFile; // fixed by the owner; absent: no file ends a wait

    bool operator==(const CredentialWait&) const = default;

    bool isDue(base::Instant now) const;
    void recordAsk(base::Instant now);
    // Back to free with no asks; the sign-in file stays.
    void reset();

    // The file's last modification; nullopt when it is missing or cannot be read.
    static std::optional<base::Instant> fileModificationDate(const QString& path);
};

} // namespace quillmere::core
