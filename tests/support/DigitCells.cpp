#include "support/DigitCells.h"

#include "ui/kit/ElidedLabel.h"

#include <QLabel>
#include <QList>
#include <QWidget>

namespace quillmere::testing {

::testing::AssertionResult setsDigitsInCells(const QWidget& root, const QString& text)
{
    QList<const QLabel*> showing;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() == text) {
            showing.append(label);
        }
    }
    if (showing.size() != 1) {
        return ::testing::AssertionFailure()
               << showing.size() << " labels show \"" << text.toStdString() << "\"";
    }
    const auto* elided = dynamic_cast<const ui::kit::ElidedLabel*>(showing.first());
    if (!elided || !elided->hasMonospacedDigits()) {
        return ::testing::AssertionFailure()
               << "\"" << text.toStdString() << "\" is set as the font sets it";
    }
    return ::testing::AssertionSuccess();
}

} // namespace quillmere::testing
