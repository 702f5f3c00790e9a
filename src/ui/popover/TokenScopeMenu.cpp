#include "ui/popover/TokenScopeMenu.h"

#include "base/Calendar.h"
#include "base/WholeAge.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace quillmere::ui {
namespace {

const QString kAll = QStringLiteral("All computers");
const QString kThis = QStringLiteral("This computer");
constexpr int kTitleWidth = 96;
constexpr int kChevronSide = 6;
constexpr int kSpacing = 3;
constexpr int kPaddingX = 6;
constexpr int kPaddingY = 2;
constexpr int kMarkSide = 7;

} // namespace

TokenScopeMenu::TokenScopeMenu(QList<RemoteDevice> remotes, Scope scope,
                               std::function<void(Scope)> select, base::Instant now,
                               QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("tokenScopeMenu"));
    setFont(kit::pointFont(9, QFont::DemiBold));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString title = providers::claude::ClaudeTokenSync::scopeTitle(scope, remotes);
    setText(QFontMetrics(font()).elidedText(title, Qt::ElideRight, kTitleWidth));
    setToolTip(QStringLiteral("Claude Code usage on your computers, shared through the sync "
                              "folder. Each computer reports at most every 15 minutes; a session "
                              "run on two computers is counted once."));
    setAccessibleName(QStringLiteral("Token usage from: ") + title);

    auto* menu = new QMenu(this);
    menu->addSection(QStringLiteral("Show usage from"));
    auto* group = new QActionGroup(menu);
    const auto addRow = [&](const QString& text, const Scope& rowScope) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(rowScope == scope);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [select, rowScope] { select(rowScope); });
    };
    addRow(kAll, Scope::allMacs());
    addRow(kThis, Scope::thisMac());
    for (const RemoteDevice& remote : remotes) {
        addRow(remote.label + QStringLiteral(" · updated ") +
                   base::shortRelativeAge(remote.writtenAt, now, base::Calendar()),
               Scope::device(remote.machineID));
    }
    setMenu(menu);
}

QString TokenScopeMenu::folderAwayNote()
{
    return QStringLiteral(
        "The sync folder is unavailable: other computers' figures are from before it went away.");
}

void TokenScopeMenu::markFolderAway()
{
    if (m_folderAway) {
        return;
    }
    m_folderAway = true;
    setToolTip(folderAwayNote() + u' ' + toolTip());
    setAccessibleName(accessibleName() + QStringLiteral(". ") + folderAwayNote());
    QAction* note = new QAction(folderAwayNote(), menu());
    note->setEnabled(false);
    const QList<QAction*> rows = menu()->actions();
    menu()->insertAction(rows.isEmpty() ? nullptr : rows.first(), note);
    updateGeometry();
    update();
}

int TokenScopeMenu::titleLeft() const
{
    return kPaddingX + (m_folderAway ? kMarkSide + kSpacing : 0);
}

QSize TokenScopeMenu::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {titleLeft() + metrics.horizontalAdvance(text()) + kSpacing + kChevronSide + kPaddingX,
            kPaddingY + metrics.height() + kPaddingY};
}

QSize TokenScopeMenu::minimumSizeHint() const
{
    return sizeHint();
}

void TokenScopeMenu::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.07f);
    QPainterPath capsule;
    capsule.addRoundedRect(frame, frame.height() / 2.0, frame.height() / 2.0);
    painter.fillPath(capsule, fill);

    const QColor ink = kit::secondaryText(palette());
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    if (m_folderAway) {
        system::paintSymbol(painter,
                            QRectF(kPaddingX, (height() - kMarkSide) / 2.0, kMarkSide, kMarkSide),
                            QStringLiteral("exclamationmark.triangle"), ink);
    }
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRect(titleLeft(), 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    const QRectF chevron(titleLeft() + textWidth + kSpacing, (height() - kChevronSide) / 2.0,
                         kChevronSide, kChevronSide);
    // A bold chevron: the symbol's hairline would fade at six points.
    QPen pen(ink, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF points[] = {chevron.topLeft() + QPointF(0.7, 1.8),
                              QPointF(chevron.center().x(), chevron.top() + 4.4),
                              chevron.topRight() + QPointF(-0.7, 1.8)};
    painter.drawPolyline(points, 3);
}

} // namespace quillmere::ui
