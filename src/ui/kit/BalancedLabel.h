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
    // As tall as the text at `width`, whatever margins an earlier width left.
    int heightForWidth(int width) const override;
    // Without the centring margins, so a label widened once can shrink again.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int textHeight(int width) const;
    QSize withoutSlack(QSize size) const;
};

} // namespace quillmere::ui::kit
