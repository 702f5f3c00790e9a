#pragma once

#include "base/Instant.h"
#include "providers/antigravity/AntigravityActivitySummary.h"

#include <QString>

#include <optional>

namespace quillmere::base {
class Calendar;
}

namespace quillmere::providers::antigravity {

// Antigravity's conversation transcripts ("…/brain/<conversation>/.system_generated/logs/
// transcript.jsonl"), which carry no token counts: turns, estimated tokens, the chosen model and
// a title are worked out from the text. Pure functions of a file and the calendar; call them off
// the main thread.
class AntigravityTranscriptService {
public:
    // The activity of one transcript; the empty summary for a file that cannot be read or is
    // not UTF-8. Lines that are not events are skipped.
    static AntigravityActivitySummary summarizeTranscript(const QString& path,
                                                          const base::Calendar& calendar);
    // "CLI" for a transcript of the command line, else "IDE".
    static QString source(const QString& path);
    // The model a USER_INPUT's last settings change selected, if it selected one.
    static std::optional<QString> selectedModel(const QString& type, const QString& content);
    // A quarter token per character, a whole one per kana or CJK ideograph, rounded up.
    static qint64 estimateTokens(const QString& text);
};

} // namespace quillmere::providers::antigravity
