#pragma once

#include <QString>

#include <utility>

namespace quillmere::base {

// The outcome of an operation that can fail for a reason the user should read. A plain value:
// cheap to copy, safe to hand to another thread.
class [[nodiscard]] Status {
public:
    static Status success() { return Status(QString()); }
    // `sentence` is a complete, user-readable sentence; an empty one still means failure.
    static Status failure(QString sentence)
    {
        Status status(std::move(sentence));
        status.m_ok = false;
        return status;
    }

    bool isOk() const { return m_ok; }
    explicit operator bool() const { return isOk(); }
    // Empty when ok.
    const QString& message() const { return m_message; }

private:
    explicit Status(QString message)
        : m_message(std::move(message))
    {
    }

    QString m_message;
    bool m_ok = true;
};

} // namespace quillmere::base
