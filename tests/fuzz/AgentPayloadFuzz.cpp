// Feeds bytes to the agent tool server's payload decoder: one decoder across all inputs, as the
// server keeps one across calls (so that what it took from an earlier text is tried on the
// next), and a fresh one. Each must give what the payload's whole decode gives for the text.
// A text that is JSON is tried again with one byte changed at a few places, each way that
// stands at the edge of what the decoder's check takes.
#include "agents/AgentPayloadDecoder.h"
#include "widgets/contract/WidgetPayload.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using quillmere::widgets::WidgetPayload;

bool sameFields(const std::optional<WidgetPayload>& a, const std::optional<WidgetPayload>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->updatedAt == b->updatedAt && a->tools == b->tools &&
                  a->enabledToolIDs == b->enabledToolIDs);
}

std::optional<WidgetPayload> decodeWith(quillmere::agents::AgentPayloadDecoder& decoder,
                                        const QByteArray& text)
{
    QByteArray padded = text;
    padded.reserve(text.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    return decoder.decode(padded);
}

void expectSame(quillmere::agents::AgentPayloadDecoder& kept, const QByteArray& text)
{
    const std::optional<WidgetPayload> whole = WidgetPayload::decodeForAgents(text);
    quillmere::agents::AgentPayloadDecoder fresh;
    if (!sameFields(decodeWith(kept, text), whole) || !sameFields(decodeWith(fresh, text), whole)) {
        std::fprintf(stderr, "The agent decoder reads this payload otherwise:\n%s\n",
                     text.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static quillmere::agents::AgentPayloadDecoder kept;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    expectSame(kept, text);
    if (text.isEmpty() || !WidgetPayload::decodeForAgents(text)) {
        return 0;
    }
    constexpr int kPlaces = 8;
    constexpr char kBytes[] = {',', ']', '}', '{', '[', '"',    '\\',   ':',   '0',
                               '-', '.', 'e', '1', ' ', '\x1F', '\x80', '\xC3'};
    for (int place = 0; place < kPlaces; ++place) {
        const qsizetype at =
            static_cast<qsizetype>((static_cast<std::size_t>(place) * 7919 + size * 31) % size);
        for (const char byte : kBytes) {
            QByteArray changed = text;
            changed[at] = byte;
            expectSame(kept, changed);
        }
        expectSame(kept, QByteArray(text).remove(at, 1));
        expectSame(kept, QByteArray(text).insert(at, text[at]));
    }
    return 0;
}
