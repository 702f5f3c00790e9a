#include "ui/popover/OtherMacAccountView.h"

#include "app/AppViewModel.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere::ui::popover {
namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* item = new QLabel(text, parent);
    item->setFont(font);
    QPalette palette = item->palette();
    palette.setColor(QPalette::WindowText, color);
    item->setPalette(palette);
    return item;
}

} // namespace

OtherMacAccountView::OtherMacAccountView(app::AppViewModel& model,
                                         sync::OtherMacAccounts::Account account,
                                         bool standsInForPrimary, base::Instant now,
                                         QWidget* parent)
    : QWidget(parent)
    , m_account(std::move(account))
    , m_standsInForPrimary(standsInForPrimary)
{
    setObjectName(QStringLiteral("otherMacAccount"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new kit::CardPanel(model.otherMacAccountTitle(m_account), this);
    const QPalette& pal = panel->palette();
    const QList<sync::OtherMacAccounts::Limit> rows =
        sync::OtherMacAccounts::Account::limits(m_account, std::nullopt, now);
    for (const sync::OtherMacAccounts::Limit& row : rows) {
        auto* line = new QHBoxLayout();
        line->addWidget(
            label(row.title, kit::captionFont(), pal.color(QPalette::WindowText), panel));
        line->addStretch(1);
        QLabel* value = label(
            QString::number(std::lround(row.usedPercent)) + QLatin1Char('%'),
            kit::captionFont(QFont::DemiBold),
            row.level() >= 3 ? QColor(0xff, 0x3b, 0x30) : pal.color(QPalette::WindowText), panel);
        value->setObjectName(QStringLiteral("limit.") + row.id);
        line->addWidget(value);
        panel->contentLayout()->addLayout(line);
    }
    if (rows.isEmpty()) {
        panel->contentLayout()->addWidget(label(QStringLiteral("No usage data"), kit::captionFont(),
                                                kit::secondaryText(pal), panel));
    }
    QLabel* origin = label(QStringLiteral("From ") + m_account.macName + QStringLiteral(", ") +
                               sync::OtherMacAccounts::ageText(now - m_account.measuredAt) +
                               QStringLiteral(". Read only."),
                           kit::caption2Font(), kit::secondaryText(pal), panel);
    origin->setObjectName(QStringLiteral("origin"));
    panel->contentLayout()->addWidget(origin);
    layout->addWidget(panel);
}

} // namespace quillmere::ui::popover
