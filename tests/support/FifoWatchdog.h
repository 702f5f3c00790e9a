#pragma once

#include <QString>

#include <functional>

namespace quillmere::testing {

// Runs `read` on a thread of its own while a FIFO stands at `fifo` in a file's place. A read that
// opens the FIFO as a file waits there for a writer: when `read` has not ended after a long bound
// (a guard against a hang, not a timing assertion), this plays that writer once, opening the
// FIFO's writing end and closing it, so the read sees an empty file and ends. Returns whether
// `read` ended without that help: a test of a read that would wait fails instead of hanging.
bool endsWithoutAWriter(const QString& fifo, const std::function<void()>& read);

} // namespace quillmere::testing
