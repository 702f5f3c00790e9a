#include "agents/AgentPayloadDecoder.h"

#include "widgets/contract/AgentToolFields.h"
#include "widgets/contract/ContractTextReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace quillmere::agents {

// Named apart from the tool server's own text helpers, which share a unity batch with these.
namespace payload_outline {

constexpr QLatin1StringView kUpdatedAt{"updatedAt"};
constexpr QLatin1StringView kTools{"tools"};
constexpr QLatin1StringView kEnabledToolIDs{"enabledToolIDs"};

bool isUtf8(QByteArrayView text)
{
    return simdjson::validate_utf8(text.data(), static_cast<size_t>(text.size()));
}

// Past the value at `at`, checked and its UTF-8 too; -1 when the check does not take it.
qsizetype passChecked(QByteArrayView text, qsizetype at)
{
    const char* const end =
        base::json::checkedValueEnd(text.data() + at, text.data() + text.size());
    if (end == nullptr) {
        return -1;
    }
    const qsizetype valueEnd = end - text.data();
    return isUtf8(text.sliced(at, valueEnd - at)) ? valueEnd : -1;
}

// Past the key at `at` and its colon, the key's text (between its quotes) in `key`; -1 for
// anything but a key without escapes, which the check does not take.
qsizetype passKey(QByteArrayView text, qsizetype at, QByteArrayView& key)
{
    if (at >= text.size() || text[at] != '"') {
        return -1;
    }
    const qsizetype end = passChecked(text, at);
    if (end < 0 || end >= text.size() || text[end] != ':') {
        return -1;
    }
    key = text.sliced(at + 1, end - at - 2);
    return key.contains('\\') ? -1 : end + 1;
}

bool isKey(QByteArrayView key, QLatin1StringView name)
{
    return key == QByteArrayView(name.data(), name.size());
}

// Past the object or array whose opening bracket is at `at` and whose closing one is `close`,
// `each` passing each member or item (it returns where that ends, or -1); -1 when the text
// between them is not such a list of them.
template <typename Each>
qsizetype passEach(QByteArrayView text, qsizetype at, char close, Each each)
{
    ++at;
    if (at < text.size() && text[at] == close) {
        return at + 1;
    }
    while (true) {
        at = each(at);
        if (at < 0 || at >= text.size()) {
            return -1;
        }
        if (text[at] == close) {
            return at + 1;
        }
        if (text[at] != ',') {
            return -1;
        }
        ++at;
    }
}

} // namespace payload_outline

// The read members, the records decoded and how the walk over them went.
struct AgentPayloadDecoder::Outline {
    base::json::CheckedMembers read; // updatedAt and enabledToolIDs, as found
    bool hasRecords = false;         // a member holds the records
    bool recordsDecode = true;       // all of them decoded
    QList<widgets::WidgetToolSnapshot> tools;
};

qsizetype AgentPayloadDecoder::keptLength(const std::vector<Span>& kept, std::size_t place,
                                          QByteArrayView member, QByteArrayView inner,
                                          QByteArrayView text, qsizetype at) const
{
    if (place >= kept.size()) {
        return -1;
    }
    const Span& span = kept[place];
    const qsizetype length = span.end - span.begin;
    const bool same = length <= text.size() - at && span.member == member && span.inner == inner &&
                      std::memcmp(m_keptText.constData() + span.begin, text.data() + at,
                                  static_cast<size_t>(length)) == 0;
    // An object or array ends where its own text says: the same bytes end at the same place.
    return same ? length : -1;
}

qsizetype AgentPayloadDecoder::passSeriesObject(QByteArrayView text, qsizetype at,
                                                QByteArrayView member)
{
    // An object of series, one per account: each nested value is a series of its own.
    return payload_outline::passEach(text, at, '}', [&](qsizetype from) {
        QByteArrayView inner;
        from = payload_outline::passKey(text, from, inner);
        if (from < 0 || from >= text.size()) {
            return qsizetype(-1);
        }
        if (text[from] != '{' && text[from] != '[') {
            return payload_outline::passChecked(text, from);
        }
        // Between two publishes the series stand in the same places.
        qsizetype end = -1;
        if (const qsizetype length =
                keptLength(m_keptSeries, m_series.size(), member, inner, text, from);
            length >= 0) {
            end = from + length;
            ++m_lastKnown;
        } else {
            end = payload_outline::passChecked(text, from);
            ++m_lastChecked;
        }
        if (end >= 0) {
            m_series.push_back({from, end, member, inner});
        }
        return end;
    });
}

qsizetype AgentPayloadDecoder::passRecords(QByteArrayView text, qsizetype at, Outline& outline)
{
    outline.hasRecords = true;
    if (text[at] != '[') {
        outline.recordsDecode = false; // no list: the payload has no records
        return payload_outline::passChecked(text, at);
    }
    const char* const end = text.data() + text.size();
    base::json::CheckedShape shape; // records share their keys
    outline.tools.reserve(static_cast<qsizetype>(m_keptRecords.size()));
    return payload_outline::passEach(text, at, ']', [&](qsizetype from) {
        if (text[from] != '{') {
            outline.recordsDecode = false; // a record that is no object empties the list
            return payload_outline::passChecked(text, from);
        }
        const std::size_t place = m_records.size();
        qsizetype recordEnd = -1;
        if (const qsizetype length = place < static_cast<std::size_t>(m_lastTools.size())
                                         ? keptLength(m_keptRecords, place, {}, {}, text, from)
                                         : -1;
            length >= 0) {
            recordEnd = from + length;
            ++m_lastRecordsKnown;
            outline.tools.append(m_lastTools.at(static_cast<qsizetype>(place)));
        } else {
            m_lists.clear();
            const char* const checked =
                base::json::checkedObjectEnd(text.data() + from, end, m_members, &shape, &m_lists);
            recordEnd = checked == nullptr ? -1 : checked - text.data();
            if (recordEnd < 0 || !payload_outline::isUtf8(text.sliced(from, recordEnd - from))) {
                return qsizetype(-1);
            }
            // As the payload's decoder reads them: one record that does not decode empties the
            // list.
            if (outline.recordsDecode) {
                std::optional<widgets::WidgetToolSnapshot> record =
                    widgets::agentToolFieldsFromJson({m_members, &m_lists});
                if (record) {
                    outline.tools.append(std::move(*record));
                } else {
                    outline.recordsDecode = false;
                }
            }
        }
        m_records.push_back({from, recordEnd, {}, {}});
        return recordEnd;
    });
}

std::optional<widgets::WidgetPayload> AgentPayloadDecoder::decodeChecked(QByteArrayView text)
{
    // The whole text one object, nothing around it.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
        return std::nullopt;
    }
    m_series.clear();
    m_records.clear();
    Outline outline;
    const qsizetype end = payload_outline::passEach(text, 0, '}', [&](qsizetype at) {
        QByteArrayView key;
        at = payload_outline::passKey(text, at, key);
        if (at < 0 || at >= text.size()) {
            return qsizetype(-1);
        }
        const bool isRecords = payload_outline::isKey(key, payload_outline::kTools);
        const bool isRead = payload_outline::isKey(key, payload_outline::kUpdatedAt) ||
                            payload_outline::isKey(key, payload_outline::kEnabledToolIDs);
        const std::string_view name(key.data(), static_cast<size_t>(key.size()));
        const auto seen = [&outline, name] {
            return std::any_of(
                outline.read.cbegin(), outline.read.cend(),
                [name](const base::json::CheckedMember& read) { return read.key == name; });
        };
        // Of several members of a name the payload's decoder reads the last: left to it.
        if ((isRecords && outline.hasRecords) || (isRead && seen())) {
            return qsizetype(-1);
        }
        if (isRecords) {
            return passRecords(text, at, outline);
        }
        if (!isRead && text[at] == '{') {
            return passSeriesObject(text, at, key);
        }
        const qsizetype valueEnd = payload_outline::passChecked(text, at);
        if (isRead && valueEnd >= 0) {
            outline.read.append(base::json::CheckedMember{
                name, std::string_view(text.data() + at, static_cast<size_t>(valueEnd - at))});
        }
        return valueEnd;
    });
    if (end != text.size()) {
        return std::nullopt;
    }
    // Each field on a reader of its own, as the payload's decoder reads them: one field's
    // failure stays its own.
    widgets::WidgetPayload payload;
    {
        widgets::ContractTextReader reader({outline.read});
        const base::Instant updatedAt = reader.requiredDate(payload_outline::kUpdatedAt);
        payload.updatedAt = reader.ok() ? updatedAt : base::Instant::distantPast();
    }
    {
        widgets::ContractTextReader reader({outline.read});
        QList<QString> enabled = reader.requiredStrings(payload_outline::kEnabledToolIDs);
        if (reader.ok()) {
            payload.enabledToolIDs = std::move(enabled);
        }
    }
    keepLists(payload);
    // The text is kept, and what was found in it with it.
    m_keptSeries.swap(m_series);
    m_keptRecords.swap(m_records);
    if (!outline.hasRecords || !outline.recordsDecode) {
        // No records to take again: they did not all decode.
        m_keptRecords.clear();
        m_lastTools.clear();
        return payload;
    }
    if (m_lastRecordsKnown == static_cast<qsizetype>(m_keptRecords.size()) &&
        m_lastRecordsKnown == m_lastTools.size()) {
        // Every record as it was: the list handed out last time, shared, is the same list.
        payload.tools = m_lastTools;
        return payload;
    }
    payload.tools = outline.tools;
    m_lastTools = std::move(outline.tools);
    return payload;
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

std::optional<widgets::WidgetPayload> AgentPayloadDecoder::decode(QByteArray& text)
{
    m_lastChecked = 0;
    m_lastKnown = 0;
    m_lastRecordsKnown = 0;
    if (std::optional<widgets::WidgetPayload> payload = decodeChecked(text)) {
        // What the spans found point into: kept, with the room of the text before handed back.
        m_keptText.swap(text);
        return payload;
    }
    m_lastChecked = 0;
    m_lastKnown = 0;
    m_lastRecordsKnown = 0;
    return widgets::WidgetPayload::decodeForAgents(
        simdjson::padded_string_view(text.constData(), static_cast<size_t>(text.size()),
                                     static_cast<size_t>(text.capacity())),
        m_parser);
}

} // namespace quillmere::agents
