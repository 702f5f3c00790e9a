#pragma once

#include <QStringList>

namespace quillmere::widgets::extension {

// `--render KIND FAMILY OUT.png`: draws the widget's first entry from the current payload and
// writes it. KIND is a kind ("QuillmereFocus") or its short name ("focus"); FAMILY "small",
// "medium", "large" or "extraLarge". Returns the exit code: 0 when written, 2 for arguments it
// cannot use (with a sentence on standard error), 1 when the file cannot be written.
int renderToFile(const QStringList& arguments);

} // namespace quillmere::widgets::extension
