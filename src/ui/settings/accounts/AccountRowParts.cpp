#include "ui/settings/accounts/AccountRowParts.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/SettingsControls.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>

namespace quillmere::ui::settings::AccountRowParts {

system::SymbolButton* symbolButton(const QString& symbol, int side, int frame,
                                   const QString& tooltip, QWidget* parent)
{
    auto* button = new system::SymbolButton(symbol, side, system::SymbolTint::Secondary, parent);
    button->setFixedSize(frame, frame);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

system::SymbolButton* eyeButton(bool hidden, QWidget* parent)
{
    auto* button = new system::SymbolButton(
        hidden ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 12,
        hidden ? system::SymbolTint::Secondary : system::SymbolTint::Primary, parent);
    button->setFixedSize(22, 22);
    const QString tooltip =
        hidden ? QStringLiteral("Show in the tray") : QStringLiteral("Hide from the tray");
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QWidget* primaryBadge(QWidget* parent)
{
    auto* badge = new QLabel(QStringLiteral("Primary"), parent);
    badge->setObjectName(QStringLiteral("primaryBadge"));
    badge->setFont(settingsFont(10, QFont::Medium));
    const QPalette& palette = badge->palette();
    const QColor text = kit::secondaryText(palette);
    QColor fill = text;
    fill.setAlphaF(text.alphaF() * 0.12f);
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; "
                                        "padding: 1px 5px; }")
                             .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

kit::ElidedLabel* detailLine(const QString& text, double points, bool monospaced, QWidget* parent)
{
    QFont font = settingsFont(points);
    if (monospaced) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(settingsFont(points).pointSizeF());
    }
    auto* label = new kit::ElidedLabel(text, Qt::ElideMiddle, parent);
    kit::setTextStyle(*label, font, kit::tertiaryText(label->palette()));
    label->setObjectName(QStringLiteral("detail"));
    label->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), label);
    QObject::connect(copy, &QAction::triggered, label,
                     [text] { QGuiApplication::clipboard()->setText(text); });
    label->addAction(copy);
    return label;
}

QLabel* groupHeader(const QString& text, QWidget* parent)
{
    auto* header = new SettingsLabel(text.toUpper(), 10, QFont::DemiBold, 0.6, parent);
    QFont font = header->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    header->setFont(font);
    header->setObjectName(QStringLiteral("groupHeader"));
    return header;
}

} // namespace quillmere::ui::settings::AccountRowParts
