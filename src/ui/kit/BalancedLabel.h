#pragma once

#include <QLabel>

namespace quillmere::ui::kit {

// A centred, wrapping label whose lines come out about equally long: it wraps at the narrowest
// width that needs no more lines than its full width does, so a last word never stands alone
// on its line. Main thread.
class BalancedLabel : public QLabel {
    Q_OBJECT

public:
    explicit BalancedLabel(const QString& text, QWidget* parent = nullptr);

    // The width the text wraps at within `width`.
    int wrapWidth(int width) const;
    // As tall as the text at `width`: the balanced wrap takes no more lines.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textHeight(int width) const;
};

} // namespace quillmere::ui::kit
