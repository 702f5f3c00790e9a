/*
 * Lays out the credits row once in the constructor and afterwards only recolours and repaints it.
 * The row keeps its own constant copy of the credits, so new figures need a new row. The summary
 * label is the one child it keeps a pointer to: restyle sets its font and colour, first at the end
 * of construction and again after each palette change. The rounded surface is painted by the row
 * itself, underneath its child widgets.
 */
#include "ui/popover/CodexCreditsRow.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/GlassCardBackground.h"
#include "ui/kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>

namespace quillmere::ui::popover {

using providers::codex::CodexCredits;

namespace {

constexpr int kCodexCreditsSpacing = 5;
constexpr int kCodexCreditsMinimumGap = 4;
constexpr int kCodexCreditsSymbolSide = 13;

} // namespace

CodexCreditsRow::CodexCreditsRow(const CodexCredits& credits, const QColor& accentColor,
                                 QWidget* parent)
    : QWidget(parent)
    , m_credits(credits)
    , m_accentColor(accentColor)
{
    auto* layout = new QHBoxLayout(this);
    // The layout's own spacing is zero because the gaps are added by hand; a default spacing would
    // come on top of them.
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);
    layout->addWidget(new system::SymbolView(QStringLiteral("creditcard.circle"),
                                             kCodexCreditsSymbolSide, system::SymbolTint::Primary,
                                             this),
                      0, Qt::AlignVCenter);
    layout->addSpacing(kCodexCreditsSpacing);
    auto* title = new QLabel(QStringLiteral("Credits"), this);
    title->setFont(ui::kit::captionFont(QFont::Medium));
    title->setForegroundRole(QPalette::WindowText);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    // The gap gives way down to its minimum before the summary is cut.
    layout->addSpacing(kCodexCreditsSpacing);
    layout->addSpacerItem(new QSpacerItem(kCodexCreditsMinimumGap, 0, QSizePolicy::Expanding));
    layout->addSpacing(kCodexCreditsSpacing);
    // The label is owned by the row as its Qt parent, so the plain pointer stays valid for the
    // row's lifetime.
    m_summary = new ui::kit::ElidedLabel(m_credits.summaryText(), Qt::ElideRight, this);
    m_summary->setMonospacedDigits(true);
    m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Its whole text when there is room; below that it shrinks, and is cut, before the row grows.
    m_summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(m_summary, 0, Qt::AlignVCenter);
    setToolTip(m_credits.overageLimitReached
                   ? QStringLiteral("This account has reached its overage limit.")
                   : QStringLiteral("Prepaid Codex credit balance reported by OpenAI. Credits, "
                                    "not dollars. OpenAI publishes no conversion rate."));
    // Has to come after m_summary is created, since restyle dereferences it.
    restyle();
}

QString CodexCreditsRow::shownSummary() const
{
    return m_summary->shownText();
}

QColor CodexCreditsRow::summaryColor() const
{
    // The normal colour is read from the palette at each call, so it is right for the current
    // theme; the overage colour takes precedence over it.
    return m_credits.overageLimitReached ? ui::kit::paceColor(false)
                                         : palette().color(QPalette::WindowText);
}

void CodexCreditsRow::restyle()
{
    ui::kit::setTextStyle(*m_summary, ui::kit::captionFont(QFont::DemiBold), summaryColor());
}

void CodexCreditsRow::changeEvent(QEvent* event)
{
    // By the time Qt delivers PaletteChange, palette() already returns the new colours, so restyle
    // picks them up. Without this the summary would keep the text colour of the old theme.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void CodexCreditsRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // Qt paints a parent before its children, so the surface ends up behind the symbol and the
    // texts. It covers the whole widget, including the layout's margins.
    ui::kit::GlassCardBackground{ui::kit::kCardRadius}.paint(painter, QRectF(rect()), palette(),
                                                             devicePixelRatioF());
}

} // namespace quillmere::ui::popover
