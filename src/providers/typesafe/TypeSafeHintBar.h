#pragma once

#include "providers/typesafe/TypeSafeConsoleStep.h"

#include <QWidget>

class QLabel;

namespace quillmere::providers::typesafe {

// The bar above the TypeSafe sign-in page telling the user what to do at the page's step: a
// wrapping label in small print, bold on a light orange background when the step is a warning.
// Main thread.
class TypeSafeHintBar final : public QWidget {
    Q_OBJECT

public:
    explicit TypeSafeHintBar(QWidget* parent = nullptr);

    void showStep(const TypeSafeConsoleStep& step);
    const TypeSafeConsoleStep& step() const { return m_step; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label; // owned by this bar
    TypeSafeConsoleStep m_step;
};

} // namespace quillmere::providers::typesafe
