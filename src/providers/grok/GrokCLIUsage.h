#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::grok {

// What `grok usage --json` reports for the grok command line's own sign-in, and the one
// reader that asks it only when something that could change the answer has changed.
namespace GrokCLIUsage {

struct Reading {
    std::optional<QString> plan;
    QString period;           // trimmed, lower-cased; empty when missing
    double usedPercent = 0.0; // clamped to 0...100
    std::optional<base::Instant> resetsAt;
    std::optional<QString> payAsYouGo; // the pay-as-you-go `mode`

    bool operator==(const Reading&) const = default;
};

struct Answer {
    enum class Kind { reading, signedOut, teamManaged, unsupported, failed };
    Kind kind = Kind::failed;
    Reading reading; // reading only

    bool operator==(const Answer&) const = default;
};

// What the last answer depended on.
struct Inputs {
    QString binary;
    std::optional<base::Instant> binaryModified;
    std::optional<base::Instant> authModified;

    bool operator==(const Inputs&) const = default;
};

// The answer `currentState` hands out, the instant of the attempt that gave it and whether this
// call ran the program itself.
struct State {
    Answer answer;
    base::Instant attemptAt;
    bool fresh = false;

    bool operator==(const State&) const = default;
};

// A reading from the first "{" through the last "}" of `text`; nullopt unless it is an object
// whose `status` is "ok" (any case) with a finite numeric `usedPercent`.
std::optional<Reading> parseReading(const QString& text);
// The answer of a run that ended with `exitStatus` and printed these streams.
Answer classify(int exitStatus, const QByteArray& standardOutput, const QByteArray& standardError);

// Asks `grok usage --json` at most once at a time and reuses its answer: for 1800 s (a reading
// until its reset passes), `failed` for 1800 s, the other answers until the program or the
// sign-in changes (and 300 s have passed). Main thread; `clock` outlives the reader. Nothing is
// written to disk.
class Reader {
public:
    explicit Reader(base::Clock& clock, QString home = {});
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // nullopt when no grok program was found. A call made while another runs the program joins
    // that run and gets `fresh` false. The caller keeps the reader alive until the task ends.
    QCoro::Task<std::optional<State>> currentState();

    // ~/.grok/bin/grok, ~/.local/bin/grok, Homebrew's bin/grok and /usr/local/bin/grok, in
    // that order. PATH is not searched.
    QStringList candidates() const;
    // The first candidate that is an executable file; nullopt when none is.
    std::optional<QString> locate() const;
    std::optional<Inputs> inputs() const;

private:
    QCoro::Task<std::optional<State>> ask();
    QCoro::Task<Answer> run(QString binary);

    base::Clock& m_clock;
    const QString m_home;
    std::optional<Inputs> m_lastAttempt;
    std::optional<base::Instant> m_lastAttemptAt;
    std::optional<Answer> m_lastAnswer;
    std::optional<QFuture<std::optional<State>>> m_inFlight;
};

} // namespace GrokCLIUsage

} // namespace quillmere::providers::grok
