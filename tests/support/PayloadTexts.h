#pragma once

#include <QByteArray>

#include <span>

namespace quillmere::testing {

// A payload file's text, as the application writes it or as it should not be, named for a table
// test: the cases on which every decoder of the payload must agree with WidgetPayload::decode().
struct PayloadTextCase {
    const char* name;
    QByteArray json;
};

// The cases; the first is a whole payload with every field of a tool record.
std::span<const PayloadTextCase> payloadTextCases();

} // namespace quillmere::testing
