#pragma once

#include "accounts/AccountTagColor.h"
#include "accounts/AppAccount.h"

#include <QWidget>

#include <optional>

namespace quillmere::ui::kit {

// The capsule with an account's short label, in the account's tag colour, or in its tool's
// accent colour when it has none. Draws only what it is given. Main thread.
class AccountLabelChip : public QWidget {
    Q_OBJECT

public:
    AccountLabelChip(QString label, accounts::AccountKind kind,
                     std::optional<accounts::AccountTagColor> tag, QWidget* parent = nullptr);

    // Insets around the text, in points; set by the view that places the chip.
    void setPadding(double horizontal, double vertical);

    QColor textColor() const;
    QColor fillColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    const QString m_label;
    const accounts::AccountKind m_kind;
    const std::optional<accounts::AccountTagColor> m_tag;
    double m_horizontalPadding = 6.0;
    double m_verticalPadding = 2.0;
};

} // namespace quillmere::ui::kit
