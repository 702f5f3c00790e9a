/*
 * Supplies small building blocks for settings panes: a relay that funnels a QObject's
 * argument-free signals into one callback, a painted dot, and free functions that assemble labels,
 * buttons, entry fields and layouts. The composite builders rest on the simpler ones: symbolLabel
 * and waitingRow lay themselves out with row, and destructiveButton recolours what button returns.
 * The functions keep no state; the widget they return belongs to the parent passed in, or to the
 * caller until it is given one.
 */
#include "ui/settings/providers/ProviderPaneParts.h"

#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/settings/SettingsControls.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

// The waiting row's indicator, about as tall as its caption-2 text.
constexpr int kWaitingSpinnerSide = 12;

} // namespace

// Finds the source's signals through its meta-object at run time, so any QObject class can be
// followed without naming its signals. With a null source the relay stays unconnected, and its
// callback runs only if fire() is called directly.
ChangeRelay::ChangeRelay(QObject* source, std::function<void()> onChange, QObject* parent)
    : QObject(parent)
    , m_onChange(std::move(onChange))
{
    if (!source) {
        return;
    }
    // The slot is looked up by its text signature, so renaming fire() or taking it out of the
    // slots section would still compile, yet the lookup would yield an invalid method and the
    // connections would fail.
    const QMetaMethod fired = metaObject()->method(metaObject()->indexOfSlot("fire()"));
    const QMetaObject* meta = source->metaObject();
    // Counting from 0 rather than from methodOffset() takes in signals inherited from base classes
    // too.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // QObject's destroyed has a default argument, so the meta-object also lists it with no
        // parameters and it would pass the count test. Leaving it in would run the callback on a
        // source already being destroyed.
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0 &&
            method.name() != "destroyed") {
            // Each signal has its own connection, so an action that emits three of them runs the
            // callback three times. The connection ends when either the source or the relay is
            // deleted.
            connect(source, method, this, fired);
        }
    }
}

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(7, 7);
}

void StatusDot::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the fill alone makes the circle, which touches the edges of the 7 by 7 widget.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(rect());
}

void ChangeRelay::fire()
{
    // Calling an empty std::function throws, so a relay made without a callback must stop here.
    if (m_onChange) {
        m_onChange();
    }
}

} // namespace quillmere::ui::settings

namespace quillmere::ui::settings::ProviderPaneParts {

QColor green()
{
    return QColor(52, 199, 89);
}

QColor orange()
{
    return QColor(255, 149, 0);
}

QColor red()
{
    return QColor(255, 59, 48);
}

QWidget* symbolLabel(const QString& symbol, const QString& text, const QColor& color,
                     QWidget* parent)
{
    auto* label = new QWidget(parent);
    QHBoxLayout* layout = row(*label, 4);
    auto* icon = new system::SymbolView(symbol, 12, system::SymbolTint::Secondary, label);
    auto* words = new SettingsLabel(text, 11, QFont::Normal, 1.0, label);
    if (color.isValid()) {
        icon->setColor(color);
        words->setColor(color);
    } else {
        words->setOpacity(0.6); // the secondary text, following the look
    }
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(words, 1);
    return label;
}

SettingsLabel* caption(const QString& text, bool small, QWidget* parent)
{
    auto* label = new SettingsLabel(text, small ? 10 : 11, QFont::Normal, 0.6, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

SettingsLabel* coloredCaption(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new SettingsLabel(text, 10, QFont::Normal, 1.0, parent);
    label->setColor(color);
    return label;
}

QWidget* waitingRow(const QString& text, QWidget* parent)
{
    auto* waiting = new QWidget(parent);
    QHBoxLayout* layout = row(*waiting, 6);
    layout->addWidget(new kit::ProgressSpinner(kWaitingSpinnerSide, waiting), 0, Qt::AlignVCenter);
    layout->addWidget(caption(text, true, waiting), 1);
    return waiting;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* pushButton = new QPushButton(text, parent);
    pushButton->setFont(settingsFont(11));
    pushButton->setCursor(Qt::PointingHandCursor);
    return pushButton;
}

QPushButton* destructiveButton(const QString& text, QWidget* parent)
{
    QPushButton* pushButton = button(text, parent);
    QPalette palette = pushButton->palette();
    // Disabled, it takes the style's disabled text like any other button.
    palette.setColor(QPalette::Active, QPalette::ButtonText, red());
    // Qt uses the Inactive group when the window loses focus; without this line the red would
    // disappear there.
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, red());
    pushButton->setPalette(palette);
    return pushButton;
}

QPushButton* symbolButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* pushButton = new system::SymbolButton(symbol, 11, system::SymbolTint::Primary, parent);
    pushButton->setFlat(false); // a bordered button like its neighbours, not a bare symbol
    pushButton->setText(text);
    pushButton->setFont(settingsFont(11));
    pushButton->setCursor(Qt::PointingHandCursor);
    return pushButton;
}

QLineEdit* entry(const QString& placeholder, bool monospaced, bool secret, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    // Only the families are replaced below, so a monospaced field keeps the size of the others.
    QFont font = settingsFont(11);
    if (monospaced) {
        font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    }
    field->setFont(font);
    if (secret) {
        field->setEchoMode(QLineEdit::Password);
        // Keeps keys out of input-method prediction and history.
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText);
    }
    return field;
}

QVBoxLayout* column(QWidget& owner, int spacing)
{
    // Passing the owner installs the layout on it. Qt refuses a second layout on the same widget,
    // so the owner must not have one yet; the same holds for row.
    auto* layout = new QVBoxLayout(&owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(QWidget& owner, int spacing)
{
    auto* layout = new QHBoxLayout(&owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace quillmere::ui::settings::ProviderPaneParts
