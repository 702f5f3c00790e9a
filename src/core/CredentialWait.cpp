/*
 * Decides when refused or missing credentials may be tried again. recordAsk() sets the next due
 * time and stamps the sign-in file; isDue() compares both with the present, and reset() clears
 * them.
 */
#include "core/CredentialWait.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace quillmere::core {

bool CredentialWait::isDue(base::Instant now) const
{
    if (!nextAskAt || now >= *nextAskAt) {
        return true;
    }
    // A file missing both at the ask and now compares equal, so the wait goes on.
    if (!signInFile) {
        return false;
    }
    // Signing in again rewrites, creates or removes the file: any change ends the wait.
    return fileModificationDate(*signInFile) != signInStamp;
}

void CredentialWait::recordAsk(base::Instant now)
{
    // The cap holds the step at 900 seconds from the third ask on.
    asks = std::min(asks + 1, kMaxAsks);
    nextAskAt = now + asks * kStepSeconds;
    signInStamp = signInFile ? fileModificationDate(*signInFile) : std::nullopt;
}

void CredentialWait::reset()
{
    asks = 0;
    nextAskAt.reset();
    signInStamp.reset();
}

std::optional<base::Instant> CredentialWait::fileModificationDate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const QDateTime modified = info.lastModified();
    if (!modified.isValid()) {
        return std::nullopt;
    }
    return base::Instant::fromDateTime(modified);
}

} // namespace quillmere::core
