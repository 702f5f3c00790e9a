#pragma once

#include "base/CompactJsonCheck.h"
#include "widgets/contract/WidgetPayload.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <simdjson.h>

#include <optional>
#include <vector>

namespace quillmere::agents {

// Decodes the payload file for the agent tool server again and again, giving what
// WidgetPayload::decodeForAgents() gives for the same bytes, with less work where it can.
//
// The text is read where it stands, as the application writes it (compact JSON): base::json's
// check (CompactJsonCheck.h) takes each value, and the tool records are read from what it took
// (ContractTextReader), without a general parser. Most of a payload's bytes are series the
// agents are not answered from (sparklines, dashboards), which must still be JSON for the payload
// to be taken: each series, the value of one member of an object the agents do not read, is
// checked on its own, and one byte for byte the same as a series taken at an earlier call, in
// the same place, is taken again without a look inside. So is a tool record, and its record
// decoded then: between two publishes most accounts stay as they were. Whatever the check does
// not take (text that is not JSON, or JSON in another form: white space, escaped keys, numbers
// past its limits) is decoded whole by decodeForAgents(), which then decides.
//
// Used on one thread.
class AgentPayloadDecoder {
public:
    // Decodes `text`, which has room for at least SIMDJSON_PADDING bytes past its end, and keeps
    // it for the next call to take from: `text` is handed back holding the room of the text kept
    // before, for the next text to be read into (its content is then anything).
    std::optional<widgets::WidgetPayload> decode(QByteArray& text);

    // How the last decode() went, for tests: the series checked anew and those taken as
    // checked at an earlier call; both 0 when the whole text was decoded by decodeForAgents().
    qsizetype lastChecked() const { return m_lastChecked; }
    qsizetype lastKnown() const { return m_lastKnown; }
    // The records taken as decoded at an earlier call by the last decode().
    qsizetype lastRecordsKnown() const { return m_lastRecordsKnown; }

private:
    // Where a value's text stands; for a series, the keys of its member and inner member.
    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0;
        QByteArrayView member;
        QByteArrayView inner;
    };
    // What one read of the checked text found.
    struct Outline;

    // The length of the kept span at `place` of `kept` when `text` holds the same bytes from
    // `at` on and it was kept under the same keys; -1 otherwise.
    qsizetype keptLength(const std::vector<Span>& kept, std::size_t place, QByteArrayView member,
                         QByteArrayView inner, QByteArrayView text, qsizetype at) const;
    // The payload read from the checked text; std::nullopt when the check does not take it.
    std::optional<widgets::WidgetPayload> decodeChecked(QByteArrayView text);
    // Past the object of series or the list of records at `at`, checked, or -1: a series or
    // record the same as at the last call is taken as it was then.
    qsizetype passSeriesObject(QByteArrayView text, qsizetype at, QByteArrayView member);
    qsizetype passRecords(QByteArrayView text, qsizetype at, Outline& outline);
    // Hands out the lists equal to those handed out last time as those.
    void keepLists(widgets::WidgetPayload& payload);

    simdjson::dom::parser m_parser; // for the text the check does not take
    // The text of the last decode the check took, its series (each checked to be JSON) and its
    // records (each decoded into m_lastTools at the same place), and those of the text being
    // read.
    QByteArray m_keptText;
    std::vector<Span> m_keptSeries;
    std::vector<Span> m_keptRecords;
    std::vector<Span> m_series;
    std::vector<Span> m_records;
    base::json::CheckedMembers m_members; // of the record being read
    base::json::CheckedLists m_lists;     // the objects of its lists
    // The records of m_keptRecords, decoded, as one list handed out while they stay; and the
    // enabled ids handed out last.
    QList<widgets::WidgetToolSnapshot> m_lastTools;
    QList<QString> m_lastEnabledToolIDs;
    qsizetype m_lastChecked = 0;
    qsizetype m_lastKnown = 0;
    qsizetype m_lastRecordsKnown = 0;
};

} // namespace quillmere::agents
