#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// Short texts that many holders repeat (a prompt label such as "Here is the log:" stands in
// thousands of transcripts), kept once for the process's life. A text is kept the second time it
// is offered, so one met once costs nothing but a look in a small table. Each slot of the table
// names the first text kept for it, for good: a text never has two copies, and a text whose slot
// names another is not kept. The pool keeps no more once it holds a mebibyte.
// Safe on any thread.
namespace quillmere::base::TextPool {

inline constexpr quint32 kNone = 0xFFFFFFFF;
// Texts past this many bytes are never kept.
inline constexpr qsizetype kLongest = 255;

// The id of `text` in the pool, where it is kept now if it was offered before; kNone when it is
// not kept (met for the first time, empty, too long, or the pool is full).
quint32 offer(QByteArrayView text);
// The bytes of the text of `id`, ended by a zero; they last as long as the process.
// REQUIRES: `id` came from offer().
const char* textOf(quint32 id);

} // namespace quillmere::base::TextPool
