#pragma once

#include "base/Instant.h"
#include "services/CrashReport.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::services::CrashReportParser {

// The first line of a report file. A missing or null key leaves its field empty.
struct Header {
    std::optional<QString> bug_type;
    std::optional<QString> bundleID;
    std::optional<QString> app_version;
    std::optional<QString> build_version;
    std::optional<QString> os_version;
    std::optional<QString> incident_id;

    bool operator==(const Header&) const = default;
};

struct Parsed {
    QString identifier; // the incident id as written, else a new random UUID
    std::optional<base::Instant> crashedAt;
    CrashReport report;
};

// One report file: a JSON header line, then one JSON body object. Only application crashes
// ("bug_type" "309") of `bundleID` are accepted; anything else, or anything unreadable, gives
// none. Never logs; pure but for the random identifier.
std::optional<Parsed> parse(const QByteArray& bytes, const QString& bundleID);

// Removes line breaks, user folders ("/Users/<name>", "<drive>:\Users\<name>", "/home/<name>",
// $HOME) and token-like runs, and cuts the text to 200 characters.
QString scrub(const QString& text);

// None when the line is not a JSON object or a key holds something other than text.
std::optional<Header> readHeader(const QByteArray& line);
// "libc.so.6 +0x7a7e raise + 10" from one frame object and the image list.
QString frameLine(const QJsonObject& frame, const QJsonArray& images);
// "2024-05-01 12:34:56.7890 +0200" to its instant; none when absent or unreadable.
std::optional<base::Instant> captureDate(const std::optional<QString>& text);
// "ARM-64" → "arm64", "X86-64" → "x64", others scrubbed, absent → "".
QString architecture(const std::optional<QString>& text);

} // namespace quillmere::services::CrashReportParser
