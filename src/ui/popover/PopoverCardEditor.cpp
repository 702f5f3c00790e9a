#include "ui/popover/PopoverCardEditor.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quillmere::ui::popover {
namespace {

constexpr double kMinimumDragDistance = 2.0;

} // namespace

PopoverCardEditor::PopoverCardEditor(QList<core::PopoverCard> cards, QStringList standardIDs,
                                     QWidget* parent)
    : QWidget(parent)
    , m_cards(std::move(cards))
    , m_standardIDs(std::move(standardIDs))
{
    setObjectName(QStringLiteral("cardEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_rows = new QWidget(this);
    m_rows->setFixedHeight(static_cast<int>(rowsHeight(m_cards.size())));
    m_rows->installEventFilter(this);
    layout->addWidget(m_rows);
    auto* reset = new QPushButton(QStringLiteral("Reset to default"), this);
    reset->setObjectName(QStringLiteral("resetToDefault"));
    reset->setFlat(true);
    reset->setFont(kit::captionFont());
    reset->setToolTip(
        QStringLiteral("Put every card back in its standard place and switch them all on"));
    connect(reset, &QPushButton::clicked, this, &PopoverCardEditor::resetToDefault);
    layout->addWidget(reset, 0, Qt::AlignLeft);
    m_reset = reset;
    build();
}

void PopoverCardEditor::setRaw(const QString& raw)
{
    m_raw = raw;
    build();
}

double PopoverCardEditor::rowsHeight(qsizetype count)
{
    return std::max(0.0, static_cast<double>(count) * kStep - kRowGap);
}

double PopoverCardEditor::dragTop(double pointerY, double grabOffset, qsizetype count)
{
    const double lowest = static_cast<double>(std::max<qsizetype>(0, count - 1)) * kStep;
    return std::clamp(pointerY - grabOffset, 0.0, lowest);
}

qsizetype PopoverCardEditor::dragSlot(double top, qsizetype count)
{
    const double slot = std::floor((kRowHeight * 0.5 + top) / kStep);
    if (slot < 1) {
        return 0;
    }
    return std::min<qsizetype>(static_cast<qsizetype>(slot), count - 1);
}

QStringList PopoverCardEditor::cardIDs() const
{
    QStringList ids;
    for (const core::PopoverCard& card : m_cards) {
        ids.append(card.id);
    }
    return ids;
}

QStringList PopoverCardEditor::shownOrder() const
{
    return m_dragOrder.value_or(cardIDs());
}

std::optional<QString> PopoverCardEditor::mergeNote(const core::PopoverCard& card) const
{
    const auto partner = std::find_if(m_cards.cbegin(), m_cards.cend(), [&card](const auto& x) {
        return (x.merge && x.merge->cardID == card.id) ||
               (card.merge && card.merge->cardID == x.id);
    });
    if (partner == m_cards.cend() || partner->hiddenBy ||
        !core::PopoverCard::isShown(*partner, core::PopoverCard::parseLayout(m_raw).hidden)) {
        return std::nullopt;
    }
    return QStringLiteral("One card with ") + partner->title;
}

bool PopoverCardEditor::isCustomized() const
{
    const core::PopoverCardLayout layout = core::PopoverCard::parseLayout(m_raw);
    if (!core::PopoverCard::isStandardLayout(m_standardIDs, layout.order, layout.hidden)) {
        return true;
    }
    return std::any_of(m_cards.cbegin(), m_cards.cend(), [](const core::PopoverCard& card) {
        return (card.ownSwitch && !card.ownSwitch->get()) ||
               (card.detailsSwitch && !card.detailsSwitch->get());
    });
}

void PopoverCardEditor::write(const QString& raw)
{
    m_raw = raw;
    Q_EMIT rawEdited(raw);
}

void PopoverCardEditor::resetToDefault()
{
    write(QString());
    for (const core::PopoverCard& card : m_cards) {
        if (card.ownSwitch && !card.ownSwitch->get()) {
            card.ownSwitch->set(true);
        }
        if (card.detailsSwitch && !card.detailsSwitch->get()) {
            card.detailsSwitch->set(true);
        }
    }
    build();
}

void PopoverCardEditor::moveBy(const QString& id, int delta)
{
    const QStringList ids = cardIDs();
    const qsizetype index = ids.indexOf(id);
    if (index < 0) {
        return;
    }
    const core::PopoverCardLayout moved = core::PopoverCard::moveCard(
        id, index + delta, ids, m_standardIDs, core::PopoverCard::parseLayout(m_raw));
    write(core::PopoverCard::encodeLayout(moved.order, moved.hidden));
}

void PopoverCardEditor::setShown(const QString& id, bool on)
{
    const auto card = std::find_if(m_cards.cbegin(), m_cards.cend(),
                                   [&id](const core::PopoverCard& c) { return c.id == id; });
    if (card == m_cards.cend()) {
        return;
    }
    QString raw = m_raw;
    core::PopoverCard::setShown(*card, on, m_cards, m_standardIDs, raw);
    if (raw != m_raw) {
        write(raw);
    }
    build();
}

void PopoverCardEditor::dragChanged(const QString& id, double startY, double pointerY)
{
    if (!m_drag) {
        const qsizetype index = cardIDs().indexOf(id);
        if (index < 0) {
            return;
        }
        m_dragOrder = cardIDs();
        m_drag = RowDrag{id, startY - static_cast<double>(index) * kStep,
                         static_cast<double>(index) * kStep};
    }
    if (!m_drag || m_drag->id != id || !m_dragOrder) {
        return;
    }
    const qsizetype count = m_dragOrder->size();
    m_drag->top = dragTop(pointerY, m_drag->grabOffset, count);
    const qsizetype slot = dragSlot(m_drag->top, count);
    const qsizetype current = m_dragOrder->indexOf(id);
    if (current >= 0 && slot != current) {
        m_dragOrder->move(current, slot);
    }
    placeRows();
}

void PopoverCardEditor::dragEnded(const QString& id)
{
    if (!m_drag || m_drag->id != id) {
        return;
    }
    const QStringList ids = cardIDs();
    const std::optional<QStringList> order = m_dragOrder;
    m_drag.reset();
    m_dragOrder.reset();
    if (order && order->contains(id) && *order != ids) {
        const core::PopoverCardLayout moved = core::PopoverCard::moveCard(
            id, order->indexOf(id), ids, m_standardIDs, core::PopoverCard::parseLayout(m_raw));
        write(core::PopoverCard::encodeLayout(moved.order, moved.hidden));
    }
    placeRows();
}

double PopoverCardEditor::rowOffset(const QString& id) const
{
    if (m_drag && m_drag->id == id) {
        return m_drag->top;
    }
    const qsizetype index = shownOrder().indexOf(id);
    return index < 0 ? 0.0 : static_cast<double>(index) * kStep;
}

QColor PopoverCardEditor::accentColor() const
{
    return palette().color(QPalette::Highlight);
}

void PopoverCardEditor::placeRows()
{
    for (QWidget* row : m_rows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        row->setGeometry(0, static_cast<int>(rowOffset(row->objectName())), m_rows->width(),
                         static_cast<int>(kRowHeight));
        const bool dragged = m_drag && m_drag->id == row->objectName();
        if (dragged) {
            row->raise(); // the dragged row passes over the others
        }
        if (auto* handle = row->findChild<system::SymbolView*>(QStringLiteral("handle"))) {
            handle->setColor(dragged ? accentColor() : kit::tertiaryText(palette()));
        }
    }
}

void PopoverCardEditor::build()
{
    for (QWidget* row : m_rows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        row->hide();
        row->deleteLater();
    }
    const QSet<QString> hidden = core::PopoverCard::parseLayout(m_raw).hidden;
    const QPalette& pal = palette();
    for (const core::PopoverCard& card : m_cards) {
        const bool on = core::PopoverCard::isShown(card, hidden);
        auto* row = new QFrame(m_rows);
        row->setObjectName(card.id);
        row->setFrameShape(QFrame::StyledPanel);
        row->setAutoFillBackground(true);
        row->setAccessibleName(card.title);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 0, 10, 0);
        layout->setSpacing(8);
        auto* handle = new system::SymbolView(QStringLiteral("line.3.horizontal"), 12,
                                              system::SymbolTint::Primary, row);
        handle->setObjectName(QStringLiteral("handle"));
        handle->setColor(kit::tertiaryText(pal));
        layout->addWidget(handle);
        auto* icon = new system::SymbolView(card.icon, 12, system::SymbolTint::Primary, row);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setColor(on ? pal.color(QPalette::WindowText) : kit::tertiaryText(pal));
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        QLabel* title =
            kit::textLabel(card.title, kit::captionFont(QFont::Medium),
                           on ? pal.color(QPalette::WindowText) : kit::secondaryText(pal), row);
        title->setObjectName(QStringLiteral("title"));
        texts->addWidget(title);
        const std::optional<QString> note = card.hiddenBy ? card.hiddenBy : mergeNote(card);
        if (on && note) {
            QLabel* second =
                kit::textLabel(*note, kit::caption2Font(), kit::tertiaryText(pal), row);
            second->setObjectName(QStringLiteral("note"));
            texts->addWidget(second);
        }
        layout->addLayout(texts, 1);
        auto* toggle = new QCheckBox(row);
        toggle->setObjectName(QStringLiteral("shown"));
        toggle->setChecked(on);
        QPalette tinted = toggle->palette();
        tinted.setColor(QPalette::Highlight, accentColor());
        tinted.setColor(QPalette::Text, accentColor()); // the check mark
        toggle->setPalette(tinted);
        const QString id = card.id;
        connect(toggle, &QCheckBox::toggled, this,
                [this, id](bool checked) { setShown(id, checked); });
        layout->addWidget(toggle);
        // Keyboard and assistive users reorder through the row's own actions.
        const QString cardID = card.id;
        for (const auto& [text, key, delta] :
             {std::tuple(QStringLiteral("Move up"), Qt::Key_Up, -1),
              std::tuple(QStringLiteral("Move down"), Qt::Key_Down, 1)}) {
            auto* action = new QAction(text, row);
            action->setShortcut(QKeySequence(Qt::ALT | key));
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            connect(action, &QAction::triggered, this,
                    [this, cardID, step = delta] { moveBy(cardID, step); });
            row->addAction(action);
        }
        row->setContextMenuPolicy(Qt::ActionsContextMenu);
        row->installEventFilter(this);
        row->show();
    }
    m_reset->setVisible(isCustomized());
    placeRows();
}

bool PopoverCardEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rows && event->type() == QEvent::Resize) {
        placeRows();
        return false;
    }
    auto* row = qobject_cast<QWidget*>(watched);
    if (!row || row->parentWidget() != m_rows) {
        return QWidget::eventFilter(watched, event);
    }
    const QString id = row->objectName();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressY = row->mapTo(m_rows, mouse->position()).y();
        return true;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const double y = row->mapTo(m_rows, mouse->position()).y();
        if (m_pressY && (m_drag || std::fabs(y - *m_pressY) >= kMinimumDragDistance)) {
            dragChanged(id, *m_pressY, y);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressY.reset();
        dragEnded(id);
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere::ui::popover
