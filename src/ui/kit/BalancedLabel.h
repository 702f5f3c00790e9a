#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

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
    // One answer kept: layout passes and every frame of an animation ask again with the same
    // text, font and width, and each answer lays the text out several times.
    struct Memo {
        QString text;
        QFont font;
        int width = -1;
        int value = 0;

        bool answers(const QLabel& label, int asked) const;
        int keep(const QLabel& label, int asked, int answer);
    };

    int textHeight(int width) const;
    int measuredHeight(int width) const;

    mutable Memo m_wrap;
    mutable Memo m_height;
};

} // namespace quillmere::ui::kit
