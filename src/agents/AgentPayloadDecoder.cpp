#include "agents/AgentPayloadDecoder.h"

#include "widgets/contract/AgentToolFields.h"
#include "widgets/contract/ContractTextReader.h"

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
    ++at;
    if (at < text.size() && text[at] == '}') {
        return at + 1;
    }
    while (true) {
        QByteArrayView inner;
        at = payload_outline::passKey(text, at, inner);
        if (at < 0 || at >= text.size()) {
            return -1;
        }
        if (text[at] == '{' || text[at] == '[') {
            const std::size_t place = m_series.size();
            // Between two publishes the series stand in the same places.
            qsizetype end = -1;
            if (const qsizetype length = keptLength(m_keptSeries, place, member, inner, text, at);
                length >= 0) {
                end = at + length;
                ++m_lastKnown;
            } else {
                end = payload_outline::passChecked(text, at);
                ++m_lastChecked;
            }
            if (end < 0) {
                return -1;
            }
            m_series.push_back({at, end, member, inner});
            at = end;
        } else {
            at = payload_outline::passChecked(text, at);
        }
        if (at < 0 || at >= text.size()) {
            return -1;
        }
        if (text[at] == '}') {
            return at + 1;
        }
        if (text[at] != ',') {
            return -1;
        }
        ++at;
    }
}

qsizetype AgentPayloadDecoder::passRecords(QByteArrayView text, qsizetype at, Outline& outline)
{
    outline.hasRecords = true;
    if (text[at] != '[') {
        outline.recordsDecode = false; // no list: the payload has no records
        return payload_outline::passChecked(text, at);
    }
    ++at;
    if (at < text.size() && text[at] == ']') {
        return at + 1;
    }
    const char* const end = text.data() + text.size();
    base::json::CheckedShape shape; // records share their keys
    outline.tools.reserve(static_cast<qsizetype>(m_keptRecords.size()));
    while (true) {
        if (at >= text.size()) {
            return -1;
        }
        qsizetype recordEnd = -1;
        if (text[at] != '{') {
            outline.recordsDecode = false; // a record that is no object empties the list
            recordEnd = payload_outline::passChecked(text, at);
        } else {
            const std::size_t place = m_records.size();
            const qsizetype length = place < static_cast<std::size_t>(m_lastTools.size())
                                         ? keptLength(m_keptRecords, place, {}, {}, text, at)
                                         : -1;
            if (length >= 0) {
                recordEnd = at + length;
                ++m_lastRecordsKnown;
                outline.tools.append(m_lastTools.at(static_cast<qsizetype>(place)));
            } else {
                m_lists.clear();
                const char* const checked = base::json::checkedObjectEnd(
                    text.data() + at, end, m_members, &shape, &m_lists);
                recordEnd = checked == nullptr ? -1 : checked - text.data();
                if (recordEnd < 0 || !payload_outline::isUtf8(text.sliced(at, recordEnd - at))) {
                    return -1;
                }
                // As the payload's decoder reads them: one record that does not decode empties
                // the list.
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
            m_records.push_back({at, recordEnd, {}, {}});
        }
        at = recordEnd;
        if (at < 0 || at >= text.size()) {
            return -1;
        }
        if (text[at] == ']') {
            return at + 1;
        }
        if (text[at] != ',') {
            return -1;
        }
        ++at;
    }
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
    qsizetype at = 1;
    if (text[at] != '}') {
        while (true) {
            QByteArrayView key;
            at = payload_outline::passKey(text, at, key);
            if (at < 0 || at >= text.size()) {
                return std::nullopt;
            }
            const bool isRecords = payload_outline::isKey(key, payload_outline::kTools);
            const bool isRead = payload_outline::isKey(key, payload_outline::kUpdatedAt) ||
                                payload_outline::isKey(key, payload_outline::kEnabledToolIDs);
            const auto seen = [&outline, key] {
                for (const base::json::CheckedMember& member : outline.read) {
                    if (member.key ==
                        std::string_view(key.data(), static_cast<size_t>(key.size()))) {
                        return true;
                    }
                }
                return false;
            };
            // Of several members of a name the payload's decoder reads the last: left to it.
            if ((isRecords && outline.hasRecords) || (isRead && seen())) {
                return std::nullopt;
            }
            const qsizetype valueAt = at;
            if (isRecords) {
                at = passRecords(text, at, outline);
            } else if (isRead) {
                at = payload_outline::passChecked(text, at);
                if (at >= 0) {
                    outline.read.append(base::json::CheckedMember{
                        std::string_view(key.data(), static_cast<size_t>(key.size())),
                        std::string_view(text.data() + valueAt,
                                         static_cast<size_t>(at - valueAt))});
                }
            } else if (text[at] == '{') {
                at = passSeriesObject(text, at, key);
            } else {
                at = payload_outline::passChecked(text, at);
            }
            if (at < 0 || at >= text.size()) {
                return std::nullopt;
            }
            if (text[at] == '}') {
                break;
            }
            if (text[at] != ',') {
                return std::nullopt;
            }
            ++at;
        }
    }
    if (at != text.size() - 1) {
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
