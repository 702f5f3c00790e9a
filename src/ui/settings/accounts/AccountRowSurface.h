#pragma once

#include <QWidget>

namespace quillmere::ui::settings {

// The rounded ground of an account row: the secondary colour at 6 %, or, while the row is
// dragged, the window colour with an accent outline and a shadow below. Main thread.
class AccountRowSurface : public QWidget {
    Q_OBJECT

public:
    explicit AccountRowSurface(QWidget* parent = nullptr);

    bool isDragged() const { return m_dragged; }
    void setDragged(bool dragged);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dragged = false;
};

} // namespace quillmere::ui::settings
