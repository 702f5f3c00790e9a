#pragma once

#include <QString>
#include <QStringList>

namespace quillmere::widgets::extension {

// `--render KIND FAMILY OUT.png`: draws the widget's first entry from the current payload and
// writes it. KIND is a kind ("QuillmereFocus") or its short name ("focus"); FAMILY "small",
// "medium", "large" or "extraLarge". Returns the exit code: 0 when written, 2 for arguments it
// cannot use (with a sentence on standard error), 1 when the file cannot be written.
int renderToFile(const QStringList& arguments);

// The kinds --render takes, each with its name and the families it comes in, for --help:
// "Widgets for --render:\n  focus  Tool Focus: small, medium\n…".
QString renderChoicesText();

} // namespace quillmere::widgets::extension
