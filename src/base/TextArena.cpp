#include "base/TextArena.h"

#include "base/FileTextStore.h"

#include <algorithm>
#include <cstring>

namespace quillmere::base {
namespace {

// Room per block in characters: a transcript's texts for a few files' worth.
constexpr qsizetype kBlockRoom = 8192;
// Longer texts get an allocation of their own: they would leave much of a block unused.
constexpr qsizetype kLongest = 256;

} // namespace

TextArena::~TextArena() = default;

template <typename Text, typename Char>
Text TextArena::copy(Block<Text>& block, const Char* text, qsizetype size)
{
    using DataPointer = typename Text::DataPointer;
    if (size == 0 || size > kLongest) {
        return Text(reinterpret_cast<const typename Text::value_type*>(text), size);
    }
    // Each copy ends in a terminating zero, as a text of its own does.
    if (!block.data.d_ptr() || block.data.size + size + 1 > block.data.constAllocatedCapacity()) {
        block.data = DataPointer(QTypedArrayData<Char>::allocate(kBlockRoom), 0);
    }
    Char* const start = block.data.data() + block.data.size;
    std::memcpy(start, text, static_cast<std::size_t>(size) * sizeof(Char));
    start[size] = Char(0);
    block.data.size += size + 1;
    // The copy adopts a reference of its own to the block.
    block.data.d_ptr()->ref();
    return Text(DataPointer(block.data.d_ptr(), start, size));
}

QByteArray TextArena::bytes(QByteArrayView text)
{
    return copy(m_bytes, text.data(), text.size());
}

QByteArray TextArena::rarelyRead(QByteArrayView text)
{
    if (std::optional<QByteArray> kept = FileTextStore::keep(text)) {
        return *std::move(kept);
    }
    return bytes(text);
}

QString TextArena::text(QStringView text)
{
    return copy(m_texts, text.utf16(), text.size());
}

} // namespace quillmere::base
