#include "agents/AgentPayloadDecoder.h"

#include "base/JsonBitScan.h"
#include "widgets/contract/AgentToolFields.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::agents {

// Named apart from the tool server's own text helpers, which share a unity batch with these.
namespace payload_outline {

// The members the agents are answered from stay in the text parsed whole.
constexpr std::string_view kReadMembers[] = {"updatedAt", "tools", "enabledToolIDs"};
constexpr std::string_view kRecords = kReadMembers[1];
// A series sits two levels below the top: its own depth allowance is two levels less, so that
// a series taken alone is never deeper than the whole text may be.
constexpr std::size_t kSeriesDepth = simdjson::DEFAULT_MAX_DEPTH - 2;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isSpace(text[at])) {
        ++at;
    }
    return at;
}

// Past the string opening at `at`: a quote ends it unless an odd run of backslashes comes
// before it, the rule every JSON reader splits strings by. -1 when the text ends first.
qsizetype skipString(QByteArrayView text, qsizetype at)
{
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return -1;
}

#if defined(__SSE2__)
// The characters of 64 bytes that split a text into strings and brackets, one bit each.
struct BlockBits {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t opens = 0;  // '{' and '['
    std::uint64_t closes = 0; // '}' and ']'
};

[[gnu::always_inline]] inline BlockBits bitsOf(const char* data)
{
    // '[' and '{' differ in one bit, as do ']' and '}': one comparison finds both.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    BlockBits bits;
    for (int part = 0; part < 4; ++part) {
        const __m128i chunk =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part)); // NOLINT
        const __m128i folded = _mm_or_si128(chunk, caseBit);
        const auto mask = [part](__m128i equal) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(equal)))
                   << (16 * part);
        };
        bits.quotes |= mask(_mm_cmpeq_epi8(chunk, quote));
        bits.backslashes |= mask(_mm_cmpeq_epi8(chunk, backslash));
        bits.opens |= mask(_mm_cmpeq_epi8(folded, open));
        bits.closes |= mask(_mm_cmpeq_epi8(folded, close));
    }
    return bits;
}

#endif

// Past the object or array opening at `at`, its strings split as skipString() splits them and
// its brackets counted, not matched: the parser checks them. -1 when the text ends first.
qsizetype skipNested(QByteArrayView text, qsizetype capacity, qsizetype at)
{
    int depth = 0;
#if defined(__SSE2__)
    // 64 bytes at a time, as far as the padding after the text allows.
    std::uint64_t escapeCarry = 0;
    std::uint64_t inString = 0; // all ones while a string runs on from the last block
    for (qsizetype block = at; block < text.size(); block += 64) {
        if (block + 64 > capacity) {
            break; // the rest goes byte by byte below; never reached with the padding given
        }
        const qsizetype left = text.size() - block;
        const std::uint64_t inText = left >= 64 ? ~0ULL : (1ULL << left) - 1;
        const BlockBits bits = bitsOf(text.data() + block);
        // Most blocks of a payload hold no backslash, many no quote.
        const std::uint64_t backslashes = bits.backslashes & inText;
        const std::uint64_t escaped = backslashes == 0 && escapeCarry == 0
                                          ? 0
                                          : base::json::blockEscaped(backslashes, escapeCarry);
        const std::uint64_t quotes = bits.quotes & ~escaped & inText;
        const std::uint64_t strings = (quotes == 0 ? 0 : base::json::prefixXor(quotes)) ^ inString;
        inString = static_cast<std::uint64_t>(static_cast<std::int64_t>(strings) >> 63);
        const std::uint64_t opens = bits.opens & ~strings & inText;
        const std::uint64_t closes = bits.closes & ~strings & inText;
        for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
            const int bit = __builtin_ctzll(brackets);
            depth += (opens >> bit) & 1 ? 1 : -1;
            if (depth == 0) {
                return block + bit + 1;
            }
        }
        if (left <= 64) {
            return -1;
        }
    }
    if (depth != 0) {
        return -1; // left the blocks inside the value: the rare case is decoded whole
    }
#else
    Q_UNUSED(capacity);
#endif
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = skipString(text, at);
            if (at < 0) {
                return -1;
            }
            continue;
        }
        ++at;
        if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return at;
        }
    }
    return -1;
}

// Past a value that is not an object or array: a string, or a number or literal running to the
// next delimiter.
qsizetype skipScalar(QByteArrayView text, qsizetype at)
{
    if (text[at] == '"') {
        return skipString(text, at);
    }
    while (at < text.size() && !isSpace(text[at]) && text[at] != ',' && text[at] != '}' &&
           text[at] != ']') {
        ++at;
    }
    return at;
}

// Walks the members of the object opening at `at`, handing each one's raw key (between its
// quotes) and value offsets to `member`, which returns where the value ends (-1: stop). Returns
// the offset past the object, -1 when the outline is not a plain object's.
template <typename Member>
qsizetype walkObject(QByteArrayView text, qsizetype at, Member member)
{
    at = skipSpace(text, at + 1);
    if (at < text.size() && text[at] == '}') {
        return at + 1;
    }
    while (at < text.size() && text[at] == '"') {
        const qsizetype keyEnd = skipString(text, at);
        if (keyEnd < 0) {
            return -1;
        }
        const QByteArrayView key = text.sliced(at + 1, keyEnd - at - 2);
        at = skipSpace(text, keyEnd);
        if (at >= text.size() || text[at] != ':') {
            return -1;
        }
        at = skipSpace(text, at + 1);
        if (at >= text.size()) {
            return -1;
        }
        at = member(key, at);
        if (at < 0) {
            return -1;
        }
        at = skipSpace(text, at);
        if (at < text.size() && text[at] == '}') {
            return at + 1;
        }
        if (at >= text.size() || text[at] != ',') {
            return -1;
        }
        at = skipSpace(text, at + 1);
    }
    return -1;
}

bool isRead(QByteArrayView key)
{
    // A key with an escape may spell one of them: it stays too.
    if (key.contains('\\')) {
        return true;
    }
    for (const std::string_view name : kReadMembers) {
        if (key == QByteArrayView(name.data(), static_cast<qsizetype>(name.size()))) {
            return true;
        }
    }
    return false;
}

} // namespace payload_outline

AgentPayloadDecoder::AgentPayloadDecoder()
{
    // Without its own depth allowance (out of memory) a series could pass alone and not in the
    // whole text: every payload is then decoded whole.
    m_seriesParserReady =
        m_seriesParser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY,
                                payload_outline::kSeriesDepth) == simdjson::SUCCESS;
}

bool AgentPayloadDecoder::findOutline(QByteArrayView text)
{
    m_series.clear();
    m_records.clear();
    const qsizetype start = payload_outline::skipSpace(text, 0);
    if (start >= text.size() || text[start] != '{') {
        return false;
    }
    const qsizetype capacity = text.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING);
    const auto skipValue = [&](qsizetype at) {
        return text[at] == '{' || text[at] == '[' ? payload_outline::skipNested(text, capacity, at)
                                                  : payload_outline::skipScalar(text, at);
    };
    bool atRecords = false;
    bool escapedKey = false;
    const auto member = [&](QByteArrayView key, qsizetype at) -> qsizetype {
        // The writer puts the records after the series: the rest is parsed as it stands.
        if (key == QByteArrayView(payload_outline::kRecords.data(),
                                  static_cast<qsizetype>(payload_outline::kRecords.size()))) {
            atRecords = true;
            // A key spelt with an escape before it may be the same key: its records stay.
            if (!escapedKey && text[at] == '[') {
                findRecords(text, capacity, at);
            }
            return -1;
        }
        escapedKey = escapedKey || key.contains('\\');
        if (payload_outline::isRead(key) || text[at] != '{') {
            return skipValue(at);
        }
        // An object of series, one per account: each nested value is a series of its own.
        const std::size_t before = m_series.size();
        const qsizetype objectEnd =
            payload_outline::walkObject(text, at, [&](QByteArrayView inner, qsizetype innerAt) {
                const qsizetype innerEnd = skipValue(innerAt);
                if (innerEnd >= 0 && (text[innerAt] == '{' || text[innerAt] == '[')) {
                    m_series.push_back({innerAt, innerEnd, key, inner});
                }
                return innerEnd;
            });
        if (objectEnd >= 0 && objectEnd - at < kSeparateBytes) {
            m_series.resize(before); // small: parsed with the rest
        }
        return objectEnd;
    };
    return payload_outline::walkObject(text, start, member) >= 0 || atRecords;
}

void AgentPayloadDecoder::findRecords(QByteArrayView text, qsizetype capacity, qsizetype at)
{
    at = payload_outline::skipSpace(text, at + 1);
    while (at < text.size() && text[at] == '{') {
        const qsizetype end = payload_outline::skipNested(text, capacity, at);
        if (end < 0) {
            break;
        }
        m_records.push_back({at, end, {}, {}});
        at = payload_outline::skipSpace(text, end);
        if (at >= text.size() || text[at] != ',') {
            return;
        }
        at = payload_outline::skipSpace(text, at + 1);
    }
    // Anything but a list of objects is left to the parse: no record stands in for another.
    if (at >= text.size() || text[at] != ']') {
        m_records.clear();
    }
}

bool AgentPayloadDecoder::KeptTexts::matches(std::size_t place, QByteArrayView member,
                                             QByteArrayView inner, QByteArrayView text) const
{
    if (place >= m_places.size()) {
        return false;
    }
    const Place& kept = m_places[place];
    const QByteArrayView all(m_text);
    return kept.memberSize == member.size() && kept.innerSize == inner.size() &&
           kept.textSize == text.size() && all.sliced(kept.at, kept.memberSize) == member &&
           all.sliced(kept.at + kept.memberSize, kept.innerSize) == inner &&
           all.sliced(kept.at + kept.memberSize + kept.innerSize, kept.textSize) == text;
}

void AgentPayloadDecoder::KeptTexts::clear()
{
    m_text.resize(0); // keeps its room
    m_places.clear();
}

void AgentPayloadDecoder::KeptTexts::add(QByteArrayView member, QByteArrayView inner,
                                         QByteArrayView text)
{
    m_places.push_back({m_text.size(), member.size(), inner.size(), text.size()});
    m_text.append(member).append(inner).append(text);
}

void AgentPayloadDecoder::keep(KeptTexts& kept, KeptTexts& spare, QByteArrayView text,
                               const std::vector<Span>& spans)
{
    spare.clear();
    for (const Span& span : spans) {
        spare.add(span.member, span.inner, text.sliced(span.begin, span.end - span.begin));
    }
    std::swap(kept, spare);
}

bool AgentPayloadDecoder::seriesAreJson(QByteArrayView text, qsizetype capacity)
{
    for (std::size_t place = 0; place < m_series.size(); ++place) {
        const Span& one = m_series[place];
        const QByteArrayView value = text.sliced(one.begin, one.end - one.begin);
        // Between two publishes the series stand in the same places.
        if (m_knownSeries.matches(place, one.member, one.inner, value)) {
            ++m_lastKnown;
            continue;
        }
        // The text after a series is readable as far as the padding after the whole.
        const simdjson::padded_string_view padded(value.data(), static_cast<size_t>(value.size()),
                                                  static_cast<size_t>(capacity - one.begin));
        simdjson::dom::element element;
        if (m_seriesParser.parse(padded).get(element) != simdjson::SUCCESS) {
            m_knownSeries.clear();
            return false;
        }
        ++m_lastChecked;
    }
    if (m_lastChecked > 0 || m_knownSeries.size() != m_series.size()) {
        keep(m_knownSeries, m_spare, text, m_series);
    }
    return true;
}

std::optional<QList<widgets::WidgetToolSnapshot>>
AgentPayloadDecoder::recordsOf(const simdjson::dom::element& value,
                               const std::vector<bool>& known) const
{
    // As the payload's decoder reads them: one record that does not decode empties the list.
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    QList<widgets::WidgetToolSnapshot> records;
    records.reserve(static_cast<qsizetype>(array.size()));
    std::size_t place = 0;
    for (const simdjson::dom::element element : array) {
        if (place < known.size() && known[place]) {
            records.append(m_lastTools.at(static_cast<qsizetype>(place)));
        } else {
            simdjson::dom::object object;
            std::optional<widgets::WidgetToolSnapshot> record;
            if (element.get_object().get(object) == simdjson::SUCCESS) {
                record = widgets::agentToolFieldsFromJson(object);
            }
            if (!record) {
                return std::nullopt;
            }
            records.append(std::move(*record));
        }
        ++place;
    }
    return records;
}

qsizetype AgentPayloadDecoder::knownSeries(QByteArrayView text) const
{
    qsizetype known = 0;
    for (std::size_t place = 0; place < m_series.size(); ++place) {
        const Span& one = m_series[place];
        known += m_knownSeries.matches(place, one.member, one.inner,
                                       text.sliced(one.begin, one.end - one.begin))
                     ? 1
                     : 0;
    }
    return known;
}

std::optional<widgets::WidgetPayload>
AgentPayloadDecoder::wholeAndLearn(simdjson::padded_string_view bytes)
{
    const QByteArrayView text(bytes.data(), static_cast<qsizetype>(bytes.size()));
    simdjson::dom::element root;
    if (m_parser.parse(bytes).get(root) != simdjson::SUCCESS) {
        // What simdjson refuses, Qt's parser decides, as the payload's decoder does.
        return widgets::WidgetPayload::decode(text);
    }
    std::optional<widgets::WidgetPayload> payload = widgets::WidgetPayload::decodeForAgents(root);
    if (!payload) {
        return payload;
    }
    // Parsed whole, every series is JSON and every record decoded as it stands.
    keep(m_knownSeries, m_spare, text, m_series);
    keepLists(*payload);
    if (!m_records.empty() && recordsNamed(root) == 1 &&
        payload->tools.size() == static_cast<qsizetype>(m_records.size())) {
        keep(m_knownRecords, m_spare, text, m_records);
        m_lastTools = payload->tools;
    }
    return payload;
}

int AgentPayloadDecoder::recordsNamed(const simdjson::dom::element& root,
                                      std::optional<simdjson::dom::element>* last)
{
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        return 0;
    }
    int named = 0;
    for (const simdjson::dom::key_value_pair member : object) {
        if (member.key == payload_outline::kRecords) {
            if (last != nullptr) {
                *last = member.value;
            }
            ++named;
        }
    }
    return named;
}

void AgentPayloadDecoder::keepLists(widgets::WidgetPayload& payload)
{
    // Equal lists are handed out as the one handed out before, which lets the tool server keep
    // the accounts it made of them.
    if (payload.enabledToolIDs == m_lastEnabledToolIDs) {
        payload.enabledToolIDs = m_lastEnabledToolIDs;
    } else {
        m_lastEnabledToolIDs = payload.enabledToolIDs;
    }
}

std::optional<widgets::WidgetPayload>
AgentPayloadDecoder::decode(simdjson::padded_string_view bytes)
{
    m_lastChecked = 0;
    m_lastKnown = 0;
    m_lastRecordsKnown = 0;
    const QByteArrayView text(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const auto whole = [&] {
        m_lastChecked = 0;
        m_lastKnown = 0;
        m_lastRecordsKnown = 0;
        return widgets::WidgetPayload::decodeForAgents(bytes, m_parser);
    };
    if (!m_seriesParserReady || !findOutline(text) || m_series.empty()) {
        return whole();
    }
    // The records as they were at the last call, in the same places.
    std::vector<bool> known(m_records.size(), false);
    qsizetype knownRecords = 0;
    for (std::size_t place = 0; place < m_records.size(); ++place) {
        const Span& record = m_records[place];
        known[place] = m_knownRecords.matches(place, {}, {},
                                              text.sliced(record.begin, record.end - record.begin));
        knownRecords += known[place] ? 1 : 0;
    }
    // A publish that changed most accounts costs less parsed whole, which also tells which
    // series and records the next call may take as they are.
    if (2 * (knownSeries(text) + knownRecords) <
        static_cast<qsizetype>(m_series.size() + m_records.size())) {
        return wholeAndLearn(bytes);
    }
    if (!seriesAreJson(text, static_cast<qsizetype>(bytes.capacity()))) {
        return whole();
    }
    // The rest: the text with each series, and each record known, replaced by 0, a value of its
    // own that the readers of the rest never read.
    m_rest.resize(0); // keeps its room: fresh memory costs more than the copy
    m_rest.reserve(text.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    qsizetype copied = 0;
    const auto replace = [&](const Span& span) {
        m_rest.append(text.sliced(copied, span.begin - copied));
        m_rest.append('0');
        copied = span.end;
    };
    for (const Span& one : m_series) {
        replace(one);
    }
    for (std::size_t place = 0; place < m_records.size(); ++place) {
        if (known[place]) {
            replace(m_records[place]);
            ++m_lastRecordsKnown;
        }
    }
    m_rest.append(text.sliced(copied));
    const simdjson::padded_string_view rest(m_rest.constData(), static_cast<size_t>(m_rest.size()),
                                            static_cast<size_t>(m_rest.capacity()));
    simdjson::dom::element root;
    if (m_parser.parse(rest).get(root) != simdjson::SUCCESS) {
        return whole();
    }
    std::optional<widgets::WidgetPayload> payload = widgets::WidgetPayload::decodeForAgents(root);
    if (!payload) {
        return whole();
    }
    // The records the payload's decoder reads are those of the last member of that name: the
    // ones found above only when no other member has it.
    std::optional<simdjson::dom::element> records;
    const int named = recordsNamed(root, &records);
    keepLists(*payload);
    if (named != 1 || m_records.empty()) {
        return payload;
    }
    if (m_lastRecordsKnown == static_cast<qsizetype>(m_records.size()) &&
        m_lastRecordsKnown == m_lastTools.size()) {
        // Every record as it was: the list handed out last time, shared, is the same list.
        payload->tools = m_lastTools;
        return payload;
    }
    std::optional<QList<widgets::WidgetToolSnapshot>> decoded = recordsOf(*records, known);
    if (!decoded) {
        payload->tools = {};
        return payload;
    }
    payload->tools = *decoded;
    keep(m_knownRecords, m_spare, text, m_records);
    m_lastTools = std::move(*decoded);
    return payload;
}

} // namespace quillmere::agents
