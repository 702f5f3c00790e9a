/*
 * Searches every descendant label of a root, at any depth, and reports through gtest results, so a
 * failed check carries its own message. Looking up a text means an exact match that must be
 * unique, and both digit checks end in the same test of a single label.
 */
#include "support/DigitCells.h"

#include "ui/kit/ElidedLabel.h"

#include <QLabel>
#include <QList>
#include <QWidget>

namespace quillmere::testing {

namespace {

QList<const QLabel*> labelsShowing(const QWidget& root, const QString& text)
{
    QList<const QLabel*> showing;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() == text) {
            showing.append(label);
        }
    }
    return showing;
}

::testing::AssertionResult inCells(const QLabel& label)
{
    // The cast gives null for a plain QLabel, which therefore fails like an ElidedLabel without
    // the setting.
    const auto* elided = dynamic_cast<const ui::kit::ElidedLabel*>(&label);
    if (!elided || !elided->hasMonospacedDigits()) {
        return ::testing::AssertionFailure()
               << "\"" << label.text().toStdString() << "\" is set as the font sets it";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult setsDigitsInCells(const QWidget& root, const QString& text)
{
    const QList<const QLabel*> showing = labelsShowing(root, text);
    // With "12" on two labels the message begins with 2; past this check, first() has exactly one
    // element to return.
    if (showing.size() != 1) {
        return ::testing::AssertionFailure()
               << showing.size() << " labels show \"" << text.toStdString() << "\"";
    }
    return inCells(*showing.first());
}

::testing::AssertionResult allSetInCells(const QWidget& root)
{
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (const ::testing::AssertionResult set = inCells(*label); !set) {
            return set;
        }
    }
    return ::testing::AssertionSuccess();
}

const QLabel* labelShowing(const QWidget& root, const QString& text)
{
    const QList<const QLabel*> showing = labelsShowing(root, text);
    return showing.size() == 1 ? showing.first() : nullptr;
}

} // namespace quillmere::testing
