#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetDashboard.h"
#include "widgets/contract/WidgetStore.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace simdjson {
class padded_string_view;
}
namespace simdjson::dom {
class element;
class parser;
} // namespace simdjson::dom

namespace quillmere::widgets {

// The one record through which the application hands its state to the widget host, the agent
// tool server and the widget configuration lists, written as "widget-payload.json" in the
// app-group container. A plain value without equality of its own. Decoding is tolerant field by
// field: a field that does not decode takes its fallback while the others still decode.
struct WidgetPayload {
    base::Instant updatedAt = base::Instant::distantPast();
    QList<WidgetToolSnapshot> tools;
    QMap<QString, QList<SparklinePoint>> sparklines; // by tool record id
    std::optional<QString> primarySparklineToolID;
    QList<QString> enabledToolIDs;             // ids of the enabled records, in tools order
    QMap<QString, WidgetDashboard> dashboards; // by tool record id
    bool showRemaining = false;

    // The payload every failed read gives: distant past, nothing in it. Made once.
    static const WidgetPayload& empty();

    // The JSON object, with non-finite numbers cleaned (see ContractWriter); std::nullopt when a
    // field cannot be written at all (a date out of range). *cleaned tells whether any number was
    // replaced.
    std::optional<QJsonObject> toJson(bool* cleaned = nullptr) const;
    // Never fails: each field falls back on its own.
    static WidgetPayload fromJson(const QJsonObject& json);
    // std::nullopt only when `bytes` are not JSON or the top level is not an object.
    static std::optional<WidgetPayload> decode(QByteArrayView bytes);
    // What the agent tool server needs, read with simdjson: updatedAt, tools (with only what agents
    // read, AgentToolFields.h) and enabledToolIDs as decode() reads them; the rest stays empty, its
    // text only checked to be JSON. std::nullopt exactly when decode() gives it. A caller that
    // decodes again and again passes its own `parser`, which keeps its buffers between documents.
    static std::optional<WidgetPayload> decodeForAgents(QByteArrayView bytes,
                                                        simdjson::dom::parser* parser = nullptr);
    // The same on bytes followed by at least SIMDJSON_PADDING readable bytes, which the parser
    // then reads in place instead of copying the whole text first.
    static std::optional<WidgetPayload> decodeForAgents(simdjson::padded_string_view bytes,
                                                        simdjson::dom::parser& parser);
    // The same fields of a document simdjson parsed; std::nullopt when it is not an object.
    static std::optional<WidgetPayload> decodeForAgents(const simdjson::dom::element& root);

    // The store (WidgetStore.cpp). Writes this payload atomically into the container; false
    // when there is no container, it cannot be encoded, or the write fails (the reason is
    // logged). Call from the main thread.
    bool write() const;
    // The largest payload file any reader takes; a larger one is refused before it is read.
    static constexpr qint64 kMaxFileBytes = 16 << 20;
    // Reads the payload file anew; on anything but ReadStatus::Ok the payload is empty(). Only a
    // regular file of at most kMaxFileBytes is read, and opening it never waits: a FIFO, a
    // device or a larger file is Unreadable, and *error (when given) then says why in a sentence.
    // Logs nothing. Safe from any thread.
    static std::pair<WidgetPayload, WidgetStore::ReadStatus> read(QString* error = nullptr);
    // Deletes the payload file so that the next publish writes a fresh one. Main thread.
    static void removeFile();
    // Payload writes that failed in a row in this process (encode failures included).
    static int consecutiveWriteFailures();
};

} // namespace quillmere::widgets
