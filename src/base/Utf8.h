#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quillmere::base {

// Where the bytes handed to strictUtf8() end.
enum class Utf8End {
    // a whole text: a character cut short at the end makes it not UTF-8
    Whole,
    // bytes that may stop inside a character (the first bytes of a longer text, what a program
    // printed before it was stopped): a cut last character is left out
    MayBeCut,
};

// `bytes` read as UTF-8; std::nullopt when any of them is not UTF-8. A leading byte order mark
// is dropped. Any thread.
std::optional<QString> strictUtf8(QByteArrayView bytes, Utf8End end = Utf8End::Whole);

} // namespace quillmere::base
