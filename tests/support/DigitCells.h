#pragma once

#include <QString>

#include <gtest/gtest.h>

class QLabel;
class QWidget;

namespace quillmere::testing {

// Whether the one label under `root` that shows `text` sets its digits in cells of one width
// (a kit::ElidedLabel with monospaced digits); fails naming the text when no label, or more than
// one, shows it.
::testing::AssertionResult setsDigitsInCells(const QWidget& root, const QString& text);
// Whether every label under `root` does so; fails naming the first that does not.
::testing::AssertionResult allSetInCells(const QWidget& root);
// The one label under `root` that shows `text`; null when none does, or more than one.
const QLabel* labelShowing(const QWidget& root, const QString& text);

} // namespace quillmere::testing
