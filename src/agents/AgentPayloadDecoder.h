#pragma once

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
// Most of a payload's bytes are series the agents are not answered from (sparklines,
// dashboards), which must still be JSON for the payload to be taken. Each such series, the
// value of one member of a large object the agents do not read, is checked on its own; one
// byte for byte the same as a series checked at an earlier call is taken as checked. So is a
// tool record the same as one decoded at an earlier call, and its record taken again: between
// two publishes most accounts stay as they were. The rest of the text, each of these replaced
// by 0, is parsed and decoded. A publish that changed most of them is decoded whole, which also
// tells the next call what it may take as it is; and whenever a step finds something it does
// not expect, the whole text is decoded as decodeForAgents() does it.
//
// Used on one thread.
class AgentPayloadDecoder {
public:
    AgentPayloadDecoder();

    // `bytes` followed by at least SIMDJSON_PADDING readable bytes.
    std::optional<widgets::WidgetPayload> decode(simdjson::padded_string_view bytes);

    // How the last decode() went, for tests: the series checked anew and those taken as
    // checked; both 0 when the whole text was decoded as decodeForAgents() does it.
    qsizetype lastChecked() const { return m_lastChecked; }
    qsizetype lastKnown() const { return m_lastKnown; }
    // The records taken as decoded at an earlier call by the last decode().
    qsizetype lastRecordsKnown() const { return m_lastRecordsKnown; }

    // Member values smaller than this are left in the text parsed whole.
    static constexpr qsizetype kSeparateBytes = 4096;

private:
    // Where a value's text stands; for a series, the raw keys of its member and inner member.
    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0;
        QByteArrayView member;
        QByteArrayView inner;
    };
    // Texts of an earlier call, by place, in one buffer whose room serves the next call.
    class KeptTexts {
    public:
        std::size_t size() const { return m_places.size(); }
        bool matches(std::size_t place, QByteArrayView member, QByteArrayView inner,
                     QByteArrayView text) const;
        void clear();
        void add(QByteArrayView member, QByteArrayView inner, QByteArrayView text);

    private:
        struct Place {
            qsizetype at = 0;
            qsizetype memberSize = 0;
            qsizetype innerSize = 0;
            qsizetype textSize = 0;
        };
        QByteArray m_text;
        std::vector<Place> m_places;
    };
    // Keeps `spans` of `text` as `kept`, built in `spare` and swapped in.
    static void keep(KeptTexts& kept, KeptTexts& spare, QByteArrayView text,
                     const std::vector<Span>& spans);
    // The series and, when the records come after them, the records of `text`, in text order;
    // false when its outline is not what the payload writer gives (the whole text is then
    // decoded in one).
    bool findOutline(QByteArrayView text);
    void findRecords(QByteArrayView text, qsizetype capacity, qsizetype at);
    // The series the same as at the last call, in the same places.
    qsizetype knownSeries(QByteArrayView text) const;
    // The whole text decoded as the payload's decoder does it, its series and records kept as
    // checked when simdjson parsed it.
    std::optional<widgets::WidgetPayload> wholeAndLearn(simdjson::padded_string_view bytes);
    // The members of `root` holding the records, the last of them into `last`.
    static int recordsNamed(const simdjson::dom::element& root,
                            std::optional<simdjson::dom::element>* last = nullptr);
    // Whether every series is JSON; keeps them as checked for the next call.
    bool seriesAreJson(QByteArrayView text, qsizetype capacity);
    // Hands out the lists equal to those handed out last time as those.
    void keepLists(widgets::WidgetPayload& payload);
    // The records of `value`, the one member of that name, those `known` taken as kept.
    std::optional<QList<widgets::WidgetToolSnapshot>>
    recordsOf(const simdjson::dom::element& value, const std::vector<bool>& known) const;

    simdjson::dom::parser m_parser;       // the whole text, or the rest once series are out
    simdjson::dom::parser m_seriesParser; // one series at a time, two levels less deep
    bool m_seriesParserReady = false;     // its depth allowance is set
    std::vector<Span> m_series;
    std::vector<Span> m_records;
    KeptTexts m_knownSeries;  // by place, each checked to be JSON
    KeptTexts m_knownRecords; // by place, each decoded into m_lastTools at the same place
    KeptTexts m_spare;        // the room the next kept texts are written into
    // The records of m_knownRecords, decoded, as one list handed out while they stay; and the
    // enabled ids handed out last.
    QList<widgets::WidgetToolSnapshot> m_lastTools;
    QList<QString> m_lastEnabledToolIDs;
    QByteArray m_rest;
    qsizetype m_lastChecked = 0;
    qsizetype m_lastKnown = 0;
    qsizetype m_lastRecordsKnown = 0;
};

} // namespace quillmere::agents
