#pragma once

#include "core/ToolID.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace quillmere::ui::settings {

// A coloured rounded tile with a white symbol: the icon of a pane in the sidebar and the pane
// header. Darker with a stronger shadow in the dark look.
class SectionIcon : public QWidget {
    Q_OBJECT

public:
    SectionIcon(const QString& symbolName, const QColor& color, int size,
                QWidget* parent = nullptr);

    QString symbolName() const { return m_symbol; }
    // The symbol's side: 0.42 of the tile for "person.3.fill", 0.52 for every other symbol.
    static double symbolSide(const QString& symbolName, double size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString m_symbol;
    const QColor m_color;
};

// A tool's icon: a dark tile with the tool's artwork, or its three-letter code where the tool
// has none. The same in both looks.
class ProviderSidebarIcon : public QWidget {
    Q_OBJECT

public:
    ProviderSidebarIcon(core::ToolID tool, int size, QWidget* parent = nullptr);

    core::ToolID toolID() const { return m_tool; }
    // Whether the tool has artwork; without it the code is drawn.
    bool hasArtwork() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const core::ToolID m_tool;
};

// One row of the sidebar: a flat button with a faint rounded fill while selected. Its content
// goes into content().
class SidebarRowButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SidebarRowButton(QWidget* parent = nullptr);

    QHBoxLayout* content() const { return m_content; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_content = nullptr;
    bool m_selected = false;
};

// The selected search result's highlight. It lies behind the result rows, not in any row, so
// it can glide from one row to the next.
class SearchSelectionMark : public QWidget {
public:
    explicit SearchSelectionMark(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The application's own icon at `side` pixels.
QImage appIconImage(int side);

} // namespace quillmere::ui::settings
