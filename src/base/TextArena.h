#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quillmere::base {

// Copies of short texts kept by the hundred thousand (prompt labels, template keys),
// packed into shared blocks: each copy is a QByteArray or QString of its own that points into a
// block and holds a reference to it, so a copy lives as long as any holder and changes to it
// copy it out first. A block goes when its last copy does. One allocation of its own cost each
// text a header and the allocator's rounding, about a third of a short text.
// Not thread-safe: one per worker.
class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    ~TextArena();

    QByteArray bytes(QByteArrayView text);
    // `text` in the file store when one is open (FileTextStore), else as bytes() keeps it: for
    // texts that only a view shows now and then.
    QByteArray rarelyRead(QByteArrayView text);
    QString text(QStringView text);

private:
    template <typename Text>
    struct Block {
        typename Text::DataPointer data; // the arena's reference; `size` counts the room used
    };
    template <typename Text, typename Char>
    static Text copy(Block<Text>& block, const Char* text, qsizetype size);

    Block<QByteArray> m_bytes;
    Block<QString> m_texts;
};

} // namespace quillmere::base
