#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::providers::antigravity {

// Reads the quota that Antigravity's command line prints for "-p /usage --output-format json".
// Pure functions of their input; any thread.
namespace AntigravityCLIQuota {

// One quota bucket of the reply.
struct Row {
    QString id;    // "agy-" + the bucket's id or a slug; unique within one reply
    QString label; // "Group · Bucket"; never empty
    double usedPercent = 0.0;
    std::optional<base::Instant> resetTime;
    std::optional<double> windowSeconds;

    bool operator==(const Row&) const = default;
};

// The reply's rows, most used first (ties in reply order); nullopt, never an empty list, when
// the bytes are not a JSON object, hold no groups array or no usable bucket.
std::optional<QList<Row>> parseReply(const QByteArray& bytes);
// The "groups" array of `object`, or of an object up to `depth` levels below it, also through
// JSON texts held in string values.
std::optional<QJsonArray> findGroups(const QJsonObject& object, int depth);
// `text` in lower case, cut at everything that is neither a letter nor a number (in any
// script), the pieces joined with "-"; `fallback` when no piece remains.
QString slug(const QString& text, const QString& fallback);
// "5h" → 18000, "Weekly" → 604800, "1.5 hours" → 5400; nullopt for a phrase of no known length.
std::optional<double> windowLength(const QString& phrase);

// ---- Antigravity's files (AntigravityCLIQuotaFiles.cpp). They read the file system only; call
// them off the main thread. Unreadable items leave a date out, never an error. ----

// What decides whether `agy` is asked again: the program and the newest dates of its files and
// of the application's conversation transcripts.
struct Inputs {
    QString binary;
    std::optional<base::Instant> binaryModified; // of the path itself, not a link's target
    std::optional<base::Instant> activity;       // newest of agy's token, log, conversations
    std::optional<base::Instant> turns;          // newest transcript of the application

    bool operator==(const Inputs&) const = default;
    bool sameExceptTurns(const Inputs& other) const;
};

// Where `agy` is looked for, in order: ~/.local/bin, Homebrew's bin folder, /usr/local/bin,
// ~/.gemini/bin. Nowhere else: neither PATH nor a lookup command is asked.
QStringList candidatePaths(const QString& home);
// The first candidate that is an executable file.
std::optional<QString> locateBinary(const QString& home);
std::optional<base::Instant> tokenModified(const QString& home);
// The newest of the token file, "log" and the first 4000 entries of "conversations" in
// ~/.gemini/antigravity-cli.
std::optional<base::Instant> cliActivity(const QString& home);
// The newest ".system_generated/logs/transcript.jsonl" under the first 20000 folders of "brain"
// in ~/.gemini/antigravity and ~/.gemini/antigravity-ide.
std::optional<base::Instant> latestTurn(const QString& home);
// nullopt when `agy` is nowhere.
std::optional<Inputs> readInputs(const QString& home);
// Read again except `turns`, which stays; `earlier` itself when `agy` is gone.
Inputs refreshInputs(const Inputs& earlier, const QString& home);

} // namespace AntigravityCLIQuota
} // namespace quillmere::providers::antigravity
