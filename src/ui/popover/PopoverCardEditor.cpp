/*
 * Shows the cards as rows that can be dragged, moved by keyboard and switched on or off, and
 * reports each new layout as one raw string through rawEdited. m_cards gives the resting order and
 * m_raw the stored layout; during a drag m_dragOrder stands in for the order, and nothing is
 * written until the button is released. build() matches rows to cards by id, fillRow() remakes
 * what a row contains, and placeRows() moves the rows. Mouse input reaches the drag methods
 * through eventFilter(), which is installed on each row.
 */
#include "ui/popover/PopoverCardEditor.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/GlassCardBackground.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/kit/ProviderAccentFollow.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/SettingsControls.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quillmere::ui::popover {
namespace {

// A press that moves less than this stays a click and does not lift the row.
constexpr double kMinimumDragDistance = 2.0;

// One card's row. It is placed by its top and its lift (0 at rest, 1 while dragged: larger
// about its centre and over a shadow); both move together along a spring when asked to.
class EditorRow : public QWidget {
public:
    // The card's id becomes the object name, by which rows are found, matched to cards and told
    // apart in the event filter.
    EditorRow(const QString& id, QWidget* rows)
        : QWidget(rows)
    {
        setObjectName(id);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 0, 10, 0);
        layout->setSpacing(8); // between the grab area and the switch
        m_shadow = new QGraphicsDropShadowEffect(this);
        m_shadow->setBlurRadius(PopoverCardEditor::kShadowRadius);
        m_shadow->setOffset(0, PopoverCardEditor::kShadowOffsetY);
        // The effect stays off while the row is at rest; apply() turns it on as soon as there is
        // some lift.
        m_shadow->setEnabled(false);
        setGraphicsEffect(m_shadow);
    }

    // Without a spring the row jumps to its goal, unless it is already gliding there. With one it
    // starts from wherever it is now, so a motion that is cut short turns towards the new goal
    // without a jump.
    void moveTo(double top, double lift, std::optional<kit::Spring> spring)
    {
        // Top and lift travel as the two halves of one point, so a single animation moves both in
        // step.
        const QPointF goal(top, lift);
        if (!spring) {
            // A row on its way to this same place keeps going.
            if (m_motion && m_motion->state() == QAbstractAnimation::Running &&
                m_motion->endValue().toPointF() == goal) {
                return;
            }
            stopMotion();
            apply(goal);
            return;
        }
        // Already there: an animation with equal ends would do nothing useful, but an older one
        // heading elsewhere must still be stopped.
        if (goal == QPointF(m_top, m_lift)) {
            stopMotion();
            return;
        }
        stopMotion();
        m_motion = new kit::SpringAnimation(*spring, this);
        m_motion->setObjectName(QStringLiteral("motion"));
        m_motion->setStartValue(QPointF(m_top, m_lift));
        m_motion->setEndValue(goal);
        QObject::connect(m_motion, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& look) { apply(look.toPointF()); });
        // The animation deletes itself once stopped, which is why it is held by a QPointer. That
        // deletion can be deferred, so moveTo() checks the running state and not just the pointer.
        m_motion->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // The parent's width changed: the row spans it again.
    void relayout() { apply(QPointF(m_top, m_lift)); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        if (m_lift > 0.0) {
            // The surface lets what lies below show through; the rows a lifted row passes over
            // are hidden under it, as a material would blur them.
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 10.0, 10.0);
            painter.fillPath(shape, palette().color(QPalette::Window));
        }
        kit::GlassCardBackground{10.0}.paint(painter, QRectF(rect()), palette(),
                                             devicePixelRatioF());
    }

private:
    void stopMotion()
    {
        if (m_motion) {
            m_motion->stop(); // deletes itself
        }
    }

    // The single place where a look becomes geometry and shadow. The row grows about its centre,
    // so at full lift it reaches past both sides of the rows area by the same amount; at lift 0.5
    // it is halfway to kLiftScale.
    void apply(QPointF look)
    {
        m_top = look.x();
        m_lift = look.y();
        // A spring may swing past rest; the row never shrinks under its size nor casts less than
        // no shadow.
        const double lift = std::max(0.0, m_lift);
        const double width = parentWidget()->width();
        const double scale = 1.0 + (PopoverCardEditor::kLiftScale - 1.0) * lift;
        const double centreY = m_top + PopoverCardEditor::kRowHeight / 2.0;
        const double w = width * scale;
        const double h = PopoverCardEditor::kRowHeight * scale;
        setGeometry(static_cast<int>(std::lround(width / 2.0 - w / 2.0)),
                    static_cast<int>(std::lround(centreY - h / 2.0)),
                    static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
        // The opacity is capped at full lift because a spring may also swing past 1, which could
        // take the alpha beyond its range.
        m_shadow->setEnabled(lift > 0.0);
        m_shadow->setColor(
            QColor(0, 0, 0,
                   static_cast<int>(std::lround(255 * PopoverCardEditor::kShadowOpacity *
                                                std::min(1.0, lift)))));
    }

    double m_top = 0.0;
    double m_lift = 0.0;
    QGraphicsDropShadowEffect* m_shadow = nullptr; // owned through setGraphicsEffect
    QPointer<kit::SpringAnimation> m_motion;       // child while running
};

// The rows of the rows area, in child order (not on-screen order).
QList<EditorRow*> editorRows(const QWidget& rows)
{
    // A separate list, so callers can raise rows while walking it; raise() reorders the parent's
    // own child list. The cast is dynamic_cast because EditorRow has no Q_OBJECT for qobject_cast
    // to work with.
    QList<EditorRow*> result;
    for (QObject* child : rows.children()) {
        if (auto* row = dynamic_cast<EditorRow*>(child)) {
            result.append(row);
        }
    }
    return result;
}

// Rows on their way out have had their name emptied by build(), so they are not found under their
// old id.
EditorRow* editorRow(const QWidget& rows, const QString& id)
{
    for (EditorRow* row : editorRows(rows)) {
        if (row->objectName() == id) {
            return row;
        }
    }
    return nullptr;
}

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
    // The rows are placed by hand and not by a layout, so a change of the area's width has to be
    // passed to them through the filter.
    m_rows->installEventFilter(this);
    layout->addWidget(m_rows);
    auto* reset = new QPushButton(QStringLiteral("Reset to default"), this);
    reset->setObjectName(QStringLiteral("resetToDefault"));
    reset->setFlat(true);
    reset->setFont(kit::captionFont());
    reset->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 0 0 4px; }"));
    QPalette secondary = reset->palette();
    secondary.setColor(QPalette::ButtonText, kit::secondaryText(secondary));
    reset->setPalette(secondary);
    reset->setToolTip(
        QStringLiteral("Put every card back in its standard place and switch them all on"));
    connect(reset, &QPushButton::clicked, this, &PopoverCardEditor::resetToDefault);
    layout->addWidget(reset, 0, Qt::AlignLeft);
    m_reset = reset;
    build();
}

// Takes a layout from outside without emitting rawEdited, so an owner may answer that signal with
// this call and not start a loop. It does not reorder the rows, whose order comes from m_cards;
// that takes setCards().
void PopoverCardEditor::setRaw(const QString& raw)
{
    m_raw = raw;
    build();
}

void PopoverCardEditor::setCards(QList<core::PopoverCard> cards, const QString& raw)
{
    m_cards = std::move(cards);
    m_raw = raw;
    build();
}

// Each row takes one step, and the gap after the last row is taken off. No cards would give a
// negative height, hence the 0.0.
double PopoverCardEditor::rowsHeight(qsizetype count)
{
    return std::max(0.0, static_cast<double>(count) * kStep - kRowGap);
}

// Keeps the pointer at the spot of the row where it took hold. With four cards the top stays
// between 0 and 3 × kStep, so the row cannot leave the list; the inner maximum keeps the range
// valid for an empty list.
double PopoverCardEditor::dragTop(double pointerY, double grabOffset, qsizetype count)
{
    const double lowest = static_cast<double>(std::max<qsizetype>(0, count - 1)) * kStep;
    return std::clamp(pointerY - grabOffset, 0.0, lowest);
}

// Goes by the row's centre: a row enters slot 1 when its top reaches kStep less half a row height,
// before it fully covers the place. The last slot is count - 1, so count must be at least 1.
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

// While a row is dragged the provisional order rules; otherwise the order of the cards does.
QStringList PopoverCardEditor::shownOrder() const
{
    return m_dragOrder.value_or(cardIDs());
}

// Looks for the partner from both sides, since only one card of a pair needs to name the other;
// each then carries the other's title. There is no note when the partner is switched off or hidden
// by something else, because then nothing is merged.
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

// Some cards have switches of their own outside the raw layout, so a standard layout can still
// count as customized. Only a switch that is off matters, as on is what the reset restores.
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

// m_raw is updated before the signal, so code that answers it at once already finds the new layout
// here.
void PopoverCardEditor::write(const QString& raw)
{
    m_raw = raw;
    Q_EMIT rawEdited(raw);
}

// An empty raw string stands for the standard layout. Switches kept outside it are turned on one
// by one, and those already on are left alone so they are not set needlessly.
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

// Writes the new layout without moving a row itself: the resting order is that of m_cards, so the
// rows move once setCards() delivers the reordered list.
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
    // Works on a copy so the old and new layouts can be compared: rawEdited is emitted only for a
    // real change. build() runs either way and draws the switches, the notes and the reset button
    // from the state that results.
    QString raw = m_raw;
    core::PopoverCard::setShown(*card, on, m_cards, m_standardIDs, raw);
    if (raw != m_raw) {
        write(raw);
    }
    build();
}

// The first call starts the drag and later calls continue it. Both heights are in the rows area's
// coordinates. If the row at index 2 is pressed at 2 × kStep + 12, the grab offset is 12 and the
// row's top then stays 12 above the pointer.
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
    // One drag at a time: events for another row are ignored until this one ends.
    if (!m_drag || m_drag->id != id || !m_dragOrder) {
        return;
    }
    const qsizetype count = m_dragOrder->size();
    m_drag->top = dragTop(pointerY, m_drag->grabOffset, count);
    const qsizetype slot = dragSlot(m_drag->top, count);
    const qsizetype current = m_dragOrder->indexOf(id);
    if (current < 0) {
        return;
    }
    // The same slot still needs a placing call for the dragged row. Rows that are sliding are not
    // cut short by it, because moveTo() lets a row already bound for the same place carry on.
    if (slot == current) {
        placeRows(); // the dragged row follows the pointer
        return;
    }
    m_dragOrder->move(current, slot);
    // The dragged row follows the pointer; the others slide to their new slots.
    placeRows(kSlideSpring);
}

// Also called on a release that never became a drag, where it returns at once. The layout is
// written only if the order differs from the one at rest, so a row put back where it was changes
// nothing.
void PopoverCardEditor::dragEnded(const QString& id)
{
    if (!m_drag || m_drag->id != id) {
        return;
    }
    const QStringList ids = cardIDs();
    if (m_dragOrder && m_dragOrder->contains(id) && *m_dragOrder != ids) {
        const core::PopoverCardLayout moved =
            core::PopoverCard::moveCard(id, m_dragOrder->indexOf(id), ids, m_standardIDs,
                                        core::PopoverCard::parseLayout(m_raw));
        write(core::PopoverCard::encodeLayout(moved.order, moved.hidden));
    }
    // The drag state is dropped only after write(). Code that answers the signal with setCards()
    // then has the new order in m_cards before the provisional one goes; otherwise the rows would
    // head back to their old places.
    m_drag.reset();
    m_dragOrder.reset();
    // The row settles into its slot and comes down.
    placeRows(kSettleSpring);
}

// The dragged row reports its free position and the others the top of their slot. An id that is
// not in the order gets 0.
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
    return kit::providerAccentColor(*this).value_or(palette().color(QPalette::Highlight));
}

// Moves every row to where the current state puts it, and gives the dragged row full lift, the
// front position and an accented handle. Called without a drag, it brings that row down and its
// handle back to grey.
void PopoverCardEditor::placeRows(std::optional<kit::Spring> spring)
{
    for (EditorRow* row : editorRows(*m_rows)) {
        const bool dragged = m_drag && m_drag->id == row->objectName();
        // The dragged row follows the pointer: only the others move along the spring.
        row->moveTo(rowOffset(row->objectName()), dragged ? 1.0 : 0.0,
                    dragged ? std::nullopt : spring);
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
    // The rows area has no layout to measure its children, so its height must be set for the
    // surrounding layout to leave room.
    m_rows->setFixedHeight(static_cast<int>(rowsHeight(m_cards.size())));
    // Remembered so that event() can tell whether the accent has changed since the rows were
    // coloured.
    m_drawnAccent = accentColor();
    QSet<QString> wanted;
    for (const core::PopoverCard& card : m_cards) {
        wanted.insert(card.id);
    }
    // Rows are kept by card id, so a row keeps its place (and its motion) across a new layout.
    for (EditorRow* row : editorRows(*m_rows)) {
        if (!wanted.contains(row->objectName())) {
            row->hide();
            row->deleteLater();
            // The name is cleared because deletion comes later: should the same card return before
            // then, it must get a fresh row and not this hidden one.
            row->setObjectName(QString());
        }
    }
    for (const core::PopoverCard& card : m_cards) {
        EditorRow* row = editorRow(*m_rows, card.id);
        if (!row) {
            row = new EditorRow(card.id, m_rows);
            row->installEventFilter(this);
            // A new row is put straight into its slot, so it does not slide in from the top.
            row->moveTo(rowOffset(card.id), 0.0, std::nullopt);
            row->show();
        }
        fillRow(*row, card);
    }
    m_reset->setVisible(isCustomized());
    // Placed without a spring, so kept rows jump to a changed slot, while rows already gliding to
    // the right one finish their motion.
    placeRows();
}

// Empties the row and fills it again, so text, colours and switch match the current layout. The
// row widget itself stays, and with it its position, its motion and the event filter.
void PopoverCardEditor::fillRow(QWidget& row, const core::PopoverCard& card)
{
    QHBoxLayout* layout = static_cast<QHBoxLayout*>(row.layout());
    kit::discardLayoutWidgets(*layout);
    // The old actions must go too, or each build would add another pair with the same shortcuts.
    for (QAction* action : row.actions()) {
        row.removeAction(action);
        action->deleteLater();
    }
    const bool on = core::PopoverCard::isShown(card, core::PopoverCard::parseLayout(m_raw).hidden);
    const QPalette& pal = palette();
    row.setAccessibleName(card.title);

    // The grab area: everything but the switch takes the drag.
    auto* grab = new QWidget(&row);
    auto* line = new QHBoxLayout(grab);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* handle = new system::SymbolView(QStringLiteral("line.3.horizontal"), 11,
                                          system::SymbolTint::Primary, grab);
    handle->setObjectName(QStringLiteral("handle"));
    handle->setColor(kit::tertiaryText(pal));
    line->addWidget(kit::centredInSlot(handle, 14, grab));
    auto* icon = new system::SymbolView(card.icon, 12, system::SymbolTint::Primary, grab);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setColor(on ? pal.color(QPalette::WindowText) : kit::tertiaryText(pal));
    line->addWidget(kit::centredInSlot(icon, 16, grab));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    QLabel* title =
        kit::elidedTextLabel(card.title, kit::captionFont(QFont::Medium),
                             on ? pal.color(QPalette::WindowText) : kit::secondaryText(pal), grab);
    title->setObjectName(QStringLiteral("title"));
    texts->addWidget(title);
    // What hides the card comes before the merge note, as there is room for one line. A card that
    // is switched off shows neither.
    const std::optional<QString> note = card.hiddenBy ? card.hiddenBy : mergeNote(card);
    if (on && note) {
        QLabel* second =
            kit::elidedTextLabel(*note, kit::caption2Font(), kit::tertiaryText(pal), grab);
        second->setObjectName(QStringLiteral("note"));
        texts->addWidget(second);
    }
    line->addLayout(texts, 1);
    line->addSpacing(6);
    layout->addWidget(grab, 1);

    auto* toggle = new settings::SettingsSwitch(&row);
    toggle->setObjectName(QStringLiteral("shown"));
    toggle->setFixedSize(26, 15);
    toggle->setAccessibleName(card.title);
    toggle->setChecked(on);
    toggle->setTint(accentColor());
    // The callbacks below outlive the card reference, so they keep their own copy of the id.
    const QString id = card.id;
    // Connected after setChecked(), so filling the row does not count as the user flipping the
    // switch.
    connect(toggle, &QAbstractButton::toggled, this,
            [this, id](bool checked) { setShown(id, checked); });
    layout->addWidget(toggle, 0, Qt::AlignVCenter);

    // Keyboard and assistive users reorder through the row's own actions.
    for (const auto& [text, key, delta] :
         {std::tuple(QStringLiteral("Move up"), Qt::Key_Up, -1),
          std::tuple(QStringLiteral("Move down"), Qt::Key_Down, 1)}) {
        auto* action = new QAction(text, &row);
        action->setShortcut(QKeySequence(Qt::ALT | key));
        // Every row has the same two shortcuts; limiting them to the row that holds the focus
        // keeps them from clashing and tells which card to move.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, id, step = delta] { moveBy(id, step); });
        row.addAction(action);
    }
    // The same actions also serve as the row's context menu.
    row.setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The base class handles the event first. A rebuild is needed because the accent is written into
// the switches and the handle as a plain colour; build() then records the new one for the next
// comparison.
bool PopoverCardEditor::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (kit::providerAccentMoved(*this, *event, m_drawnAccent, [this] { return accentColor(); })) {
        build();
    }
    return handled;
}

bool PopoverCardEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rows && event->type() == QEvent::Resize) {
        for (EditorRow* row : editorRows(*m_rows)) {
            row->relayout();
        }
        // The event is only observed here, so the area still handles its own resize.
        return false;
    }
    auto* row = qobject_cast<QWidget*>(watched);
    // Anything but a direct child of the rows area is left to the base class.
    if (!row || row->parentWidget() != m_rows) {
        return QWidget::eventFilter(watched, event);
    }
    const QString id = row->objectName();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Stored in the rows area's coordinates: the row moves and grows under the pointer during
        // a drag, so positions relative to the row would shift with it.
        m_pressAt = row->mapTo(m_rows, mouse->position());
        return true;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Moving 1 across and 1 down is about 1.4 and does not start a drag; 3 across and 4 down
        // is 5 and does. Once a drag runs, the distance no longer counts, so the row can be
        // brought back to where it started.
        const QPointF at = row->mapTo(m_rows, mouse->position());
        // The distance counts in any direction: a sideways pull lifts the row too.
        if (m_pressAt && (m_drag || QLineF(*m_pressAt, at).length() >= kMinimumDragDistance)) {
            dragChanged(id, m_pressAt->y(), at.y());
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // Forgetting the press first means that later moves cannot start a drag until the button
        // goes down again.
        m_pressAt.reset();
        dragEnded(id);
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere::ui::popover
