#pragma once

#include "accounts/AccountTagColor.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace quillmere::ui::kit {

class TagColorSwatch;

// The grid of swatches with which the user gives an account its tag colour: "No color" first,
// then every tag colour in picker order, eight to a row. Pressing a swatch sets the selection
// and emits selectionChosen, even when it was already selected. Main thread.
class AccountTagColorPicker : public QWidget {
    Q_OBJECT

public:
    explicit AccountTagColorPicker(std::optional<accounts::AccountTagColor> selection = {},
                                   QWidget* parent = nullptr);

    std::optional<accounts::AccountTagColor> selection() const { return m_selection; }
    void setSelection(std::optional<accounts::AccountTagColor> selection);
    // The swatches in order, "No color" first.
    QList<TagColorSwatch*> swatches() const { return m_swatches; }

Q_SIGNALS:
    void selectionChosen(std::optional<accounts::AccountTagColor> color);

private:
    std::optional<accounts::AccountTagColor> m_selection;
    QList<TagColorSwatch*> m_swatches; // children
};

// One swatch of the picker: a 16-point circle of its colour, or a struck-through outline for
// no colour, ringed in the accent colour while selected.
class TagColorSwatch : public QWidget {
    Q_OBJECT

public:
    TagColorSwatch(std::optional<accounts::AccountTagColor> value, QWidget* parent);

    std::optional<accounts::AccountTagColor> value() const { return m_value; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

Q_SIGNALS:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const std::optional<accounts::AccountTagColor> m_value;
    bool m_selected = false;
};

} // namespace quillmere::ui::kit
