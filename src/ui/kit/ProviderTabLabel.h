#pragma once

#include "accounts/AccountTagColor.h"
#include "core/ToolID.h"

#include <QWidget>

#include <optional>

namespace quillmere::ui::kit {

// The label of a tool or account tab in the popover's tab strip: the tool's icon (on a badge
// of the account's tag colour when it has one) or the tab's text (after a dot of the tag
// colour). Icon tabs keep one size whether selected or not. Main thread.
class ProviderTabLabel : public QWidget {
    Q_OBJECT

public:
    ProviderTabLabel(core::ToolID toolID, QString text, bool showsIcon,
                     std::optional<accounts::AccountTagColor> tag, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // 1.0, or 0.7 for a tagged icon tab that is not selected.
    double badgeOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintIcon(QPainter& painter, const QRectF& frame, const QColor& tint) const;
    void paintText(QPainter& painter) const;

    const core::ToolID m_toolID;
    const QString m_text;
    const bool m_showsIcon;
    const std::optional<accounts::AccountTagColor> m_tag;
    bool m_selected = false;
};

// The resource holding a tool's artwork, named after the tool's raw value.
QString providerIconFile(const QString& toolKey);

// Draws a tool's artwork (providerIconFile) as a template in `tint`; a tool
// without artwork leaves the frame empty.
void paintProviderIcon(QPainter& painter, const QRectF& frame, const QString& toolKey,
                       const QColor& tint, qreal devicePixelRatio);

} // namespace quillmere::ui::kit
