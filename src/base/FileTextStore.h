#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// Short texts that only a view shows now and then (prompt labels, kept by the hundred thousand),
// written to a file of the process's own and read through a mapping of it: the kernel keeps
// them on disk and pages them in when they are read, so they take none of the process's
// anonymous memory. The file is made without a name in the folder given, so no other program
// finds or changes it, and it goes when the process ends; what a restart needs of the texts
// stands in the parse cache. A kept text lasts as long as the process.
// Safe on any thread.
namespace quillmere::base::FileTextStore {

// Where kept texts start: a place counts units of this many bytes.
inline constexpr qsizetype kUnit = 8;

// Opens the store in `folder`, made when missing, unless one is open already (in any folder).
// False when none can be opened there; texts are then kept in memory by their callers.
bool open(const QString& folder);
bool isOpen();

// A view of `text` copied into the store; nullopt when no store is open or the file cannot
// take it (the disk is full, or the store holds its most).
std::optional<QByteArray> keep(QByteArrayView text);
// The place of `text` when it is a view keep() gave, else nullopt.
std::optional<quint32> placeOf(const QByteArray& text);
// The kept text at `place` of `size` bytes. REQUIRES: placeOf() gave `place` for such a text.
QByteArray textAt(quint32 place, qsizetype size);

// `text` in bytes of its own: read from the file when it is a kept text, so that a reader of a
// few texts scattered over the file maps none of its pages; else `text` itself.
QByteArray copied(const QByteArray& text);

// Gives back the process's pages of the texts read since: they stay on disk, or in the page
// cache, which the kernel frees as it needs.
void releasePages();

} // namespace quillmere::base::FileTextStore
