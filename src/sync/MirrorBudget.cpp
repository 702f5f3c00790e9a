// MirrorEnvelope::encodeWithinBudget: the envelope's text is put together from the compact JSON
// of each record, dashboard and sparkline, so that a trim level costs only the pieces it changes.
#include "base/JsonTextWriter.h"
#include "sync/MirrorEnvelope.h"
#include "widgets/contract/ContractJson.h"

#include <algorithm>

namespace quillmere::sync {

namespace {

// The compact JSON of one contract record; empty when a field cannot be written.
template <typename Record>
QByteArray mirrorRecordText(const Record& record)
{
    return widgets::ContractWriter::compactText(record);
}

QByteArray mirrorPointsText(const QList<widgets::SparklinePoint>& points)
{
    QByteArray text = QByteArrayLiteral("[");
    for (const widgets::SparklinePoint& point : points) {
        const QByteArray pointText = widgets::ContractWriter::compactText(point);
        if (pointText.isEmpty()) {
            return {};
        }
        if (text.size() > 1) {
            text.append(',');
        }
        text.append(pointText);
    }
    return text.append(']');
}

// `"key":` as the document writer escapes it.
QByteArray mirrorKeyText(const QString& key)
{
    QByteArray text;
    base::json::appendJsonString(text, key);
    return text.append(':');
}

// One keyed collection of the payload in the form the current level leaves it.
template <typename Record>
struct MirrorPieces {
    QList<Record> records;
    QList<QByteArray> texts; // compact JSON of `records`, index by index
    QList<QByteArray> keys;  // `"key":` of each, for the keyed collections
    bool dropped = false;    // the level removed the whole collection

    qint64 size() const
    {
        if (dropped || texts.isEmpty()) {
            return 0;
        }
        qint64 total = texts.size() - 1; // the commas
        for (qsizetype i = 0; i < texts.size(); ++i) {
            total += texts.at(i).size() + (keys.isEmpty() ? 0 : keys.at(i).size());
        }
        return total;
    }

    QByteArray joined() const
    {
        QByteArray text;
        if (dropped) {
            return text;
        }
        text.reserve(size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i > 0) {
                text.append(',');
            }
            if (!keys.isEmpty()) {
                text.append(keys.at(i));
            }
            text.append(texts.at(i));
        }
        return text;
    }

    // Applies `trim` to every record and encodes again only the records it changed; false when
    // one cannot be encoded.
    template <typename Trim>
    bool apply(Trim trim)
    {
        for (qsizetype i = 0; i < records.size(); ++i) {
            Record cut = records.at(i);
            trim(cut);
            if (cut == records.at(i)) {
                continue;
            }
            records[i] = std::move(cut);
            texts[i] = mirrorRecordText(records.at(i));
            if (texts.at(i).isEmpty()) {
                return false;
            }
        }
        return true;
    }
};

// The envelope with its three large collections left empty, split where they go.
struct MirrorShell {
    QByteArray head;        // up to the dashboards' "{"
    QByteArray afterBoards; // from the dashboards' "}" up to the sparklines' "{"
    QByteArray afterLines;  // from the sparklines' "}" up to the tools' "["
    QByteArray tail;        // from the tools' "]" on
};

// Splits `text` around the placeholders of the three collections, which the writer puts in key
// order: "dashboards", "sparklines", "tools".
std::optional<MirrorShell> splitShell(const QByteArray& text)
{
    static const QByteArray kBoards = QByteArrayLiteral("\"dashboards\":{}");
    static const QByteArray kLines = QByteArrayLiteral("\"sparklines\":{}");
    static const QByteArray kTools = QByteArrayLiteral("\"tools\":[]");
    const qsizetype boards = text.indexOf(kBoards);
    const qsizetype lines = text.indexOf(kLines);
    const qsizetype tools = text.indexOf(kTools);
    if (boards < 0 || lines < 0 || tools < 0 || !(boards < lines && lines < tools)) {
        return std::nullopt;
    }
    MirrorShell shell;
    // Each placeholder ends in its closing bracket: the pieces go just before it.
    const qsizetype boardsClose = boards + kBoards.size() - 1;
    const qsizetype linesClose = lines + kLines.size() - 1;
    const qsizetype toolsClose = tools + kTools.size() - 1;
    shell.head = text.left(boardsClose);
    shell.afterBoards = text.mid(boardsClose, linesClose - boardsClose);
    shell.afterLines = text.mid(linesClose, toolsClose - linesClose);
    shell.tail = text.mid(toolsClose);
    return shell;
}

} // namespace

std::optional<QByteArray> MirrorEnvelope::encodeWithinBudget(const MirrorEnvelope& envelope,
                                                             qint64 budget)
{
    MirrorEnvelope empty = envelope;
    empty.payload.tools.clear();
    empty.payload.sparklines.clear();
    empty.payload.dashboards.clear();
    const QByteArray shellText = empty.encode();
    // An envelope that cannot be encoded at all is not written: empty bytes would replace the
    // last good envelope with one nobody can read.
    const std::optional<MirrorShell> shell =
        shellText.isEmpty() ? std::nullopt : splitShell(shellText);
    if (!shell) {
        return std::nullopt;
    }
    MirrorPieces<widgets::WidgetToolSnapshot> tools;
    MirrorPieces<widgets::WidgetDashboard> boards;
    MirrorPieces<QList<widgets::SparklinePoint>> lines;
    tools.records = envelope.payload.tools;
    for (const widgets::WidgetToolSnapshot& record : tools.records) {
        tools.texts.append(mirrorRecordText(record));
    }
    for (auto it = envelope.payload.dashboards.cbegin(); it != envelope.payload.dashboards.cend();
         ++it) {
        boards.records.append(it.value());
        boards.keys.append(mirrorKeyText(it.key()));
        boards.texts.append(mirrorRecordText(it.value()));
    }
    for (auto it = envelope.payload.sparklines.cbegin(); it != envelope.payload.sparklines.cend();
         ++it) {
        lines.records.append(it.value());
        lines.keys.append(mirrorKeyText(it.key()));
        lines.texts.append(mirrorPointsText(it.value()));
    }
    const auto unwritable = [](const QList<QByteArray>& texts) {
        return std::any_of(texts.cbegin(), texts.cend(),
                           [](const QByteArray& text) { return text.isEmpty(); });
    };
    if (unwritable(tools.texts) || unwritable(boards.texts) || unwritable(lines.texts)) {
        return std::nullopt;
    }
    const auto size = [&] {
        return shellText.size() + tools.size() + boards.size() + lines.size();
    };
    for (int level = 0; size() > budget && level < kTrimLevels; ++level) {
        const bool written =
            tools.apply(
                [level](widgets::WidgetToolSnapshot& record) { trimRecord(record, level); }) &&
            boards.apply([level](widgets::WidgetDashboard& board) { trimDashboard(board, level); });
        if (!written) {
            return std::nullopt;
        }
        lines.dropped = lines.dropped || level >= 4;
        boards.dropped = boards.dropped || level >= 5;
    }
    if (size() > budget) {
        return std::nullopt;
    }
    QByteArray text;
    text.reserve(size());
    text.append(shell->head).append(boards.joined()).append(shell->afterBoards);
    text.append(lines.joined())
        .append(shell->afterLines)
        .append(tools.joined())
        .append(shell->tail);
    return text;
}

} // namespace quillmere::sync
