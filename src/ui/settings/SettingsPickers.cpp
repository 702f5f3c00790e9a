/*
 * Implements the choice controls of the settings window: tiles with a preview, a row of segments
 * made from such tiles, a list that unfolds under its header, and a slider with fixed stops. Each
 * control keeps its current choice and restyles its child widgets from it, while small private
 * widgets do the painting. User input is reported through an optional callback; setting a value
 * from outside only updates the display. The segment row reports a click without selecting
 * anything itself, whereas the unfolding list and the slider take the new value first and then
 * report it.
 */
#include "ui/settings/SettingsPickers.h"

#include "system/Symbols.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SlidingList.h"
#include "ui/kit/Spring.h"
#include "ui/kit/TurnedSymbol.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"

#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleOption>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <memory>

namespace quillmere::ui::settings {
namespace {

constexpr double kTileRadius = 9.0;

void paintChoiceBox(QPainter& painter, const QRectF& box, const QPalette& palette, bool selected)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The box is inset by 1 because the selected outline is 2 wide and centred on the path: half
    // of it falls outside the path and would be cut off at the widget's edge without the inset.
    path.addRoundedRect(box.adjusted(1, 1, -1, -1), kTileRadius, kTileRadius);
    QColor fill = selected ? SettingsPalette::blue() : SettingsPalette::primary(palette, 0.045);
    if (selected) {
        // Lowers only the fill's alpha; the outline below asks for the blue again and stays
        // opaque.
        fill.setAlphaF(0.12f);
    }
    painter.fillPath(path, fill);
    if (selected) {
        painter.setPen(QPen(SettingsPalette::blue(), 2.0));
        painter.drawPath(path);
    }
}

// A symbol in a colour that follows the tile's state.
class TileSymbol : public QWidget {
public:
    TileSymbol(const QString& name, int side, QWidget* parent)
        : QWidget(parent)
        , m_name(name)
    {
        setFixedSize(side, side);
    }

    // A fixed colour; none draws in the window text at 75 %, following the look.
    void setColor(std::optional<QColor> color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fallback colour is computed at paint time from the current palette, so a symbol
        // without a set colour needs no update of its own when the look changes.
        system::paintSymbol(painter, rect(), m_name,
                            m_color.value_or(SettingsPalette::primary(palette(), 0.75)));
    }

private:
    const QString m_name;
    std::optional<QColor> m_color;
};

// The chevron of a SpreadPicker: down while folded, up while unfolded.
class PickerChevron : public QWidget {
public:
    explicit PickerChevron(QWidget* parent)
        : QWidget(parent)
    {
        // Sized from the point size of the font that settingsFont returns, and read once: a later
        // change of font does not resize the chevron.
        const int side = settingsFont(10).pointSize() + 2;
        setFixedSize(side, side);
    }

    void setTurned(bool turned)
    {
        m_turned = turned;
        update();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::paintTurnedSymbol(painter, QRectF(rect()), QStringLiteral("chevron.down"),
                               SettingsPalette::primary(palette(), 0.6), m_turned ? 180.0 : 0.0);
    }

private:
    bool m_turned = false;
};

// The header of a SpreadPicker: a button that draws only its focus, its title, choice and chevron
// being widgets of their own. Not styled by a sheet, which would keep them from the window's
// palette and so from a switch between light and dark.
class SpreadHeader : public QPushButton {
public:
    explicit SpreadHeader(QWidget* parent)
        : QPushButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override
    {
        // The content lives in a layout on the button, which QPushButton's own hint does not
        // count, as it looks at the button's text and icon. The fallback serves only while no
        // layout has been set.
        return layout() ? layout()->sizeHint() : QPushButton::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        // The base class is not called, so no button frame or background appears; without focus
        // nothing is drawn at all.
        if (!hasFocus()) {
            return;
        }
        QStylePainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
};

// One option of an unfolded SpreadPicker: a check mark (kept in place when hidden) and the label.
class SpreadOptionRow : public QAbstractButton {
public:
    SpreadOptionRow(const QString& label, QWidget* parent)
        : QAbstractButton(parent)
    {
        // This class does not draw the text, as the label below shows it, but it gives the button
        // its name for accessibility tools.
        setText(label);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setSpacing(6);
        m_check =
            new TileSymbol(QStringLiteral("checkmark"), settingsFont(11).pointSize() + 2, this);
        // Hidden, the tick keeps its room: every option's label starts at one place.
        QSizePolicy keepsRoom = m_check->sizePolicy();
        keepsRoom.setRetainSizeWhenHidden(true);
        m_check->setSizePolicy(keepsRoom);
        layout->addWidget(m_check);
        layout->addWidget(new SettingsLabel(label, 12, QFont::Normal, 1.0, this), 1);
        // Makes Qt repaint the row when the pointer enters or leaves. paintEvent() draws its fill
        // by underMouse(), so without this the fill could appear late or stay behind.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Ticked in `accent` when `checked`.
    void setChecked(bool checked, const QColor& accent)
    {
        // The colour is set even for an unticked row, so a tick shown later already has the
        // current accent.
        m_check->setColor(accent);
        m_check->setVisible(checked);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        if (!underMouse()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SettingsPalette::primary(palette(), 0.08));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    TileSymbol* m_check = nullptr;
};

// A small square button with a symbol on a faint rounded fill.
class StepButton : public QAbstractButton {
public:
    StepButton(const QString& symbol, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setFixedSize(32, 26);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SettingsPalette::primary(palette(), 0.06));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
        const double side = 12.0;
        const QRectF frame(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
        // The symbol fades while the button is disabled, which is how the control shows that its
        // first or last stop is reached; the fill stays as it is.
        system::paintSymbol(painter, frame, m_symbol,
                            SettingsPalette::primary(palette(), isEnabled() ? 1.0 : 0.3));
    }

private:
    const QString m_symbol;
};

// The thumb's diameter. Painting and PopoverFontSizeControl::stopAt() both leave half of it free
// at either end of the track; if they used different values, a press would pick another stop than
// the one drawn under the pointer.
constexpr double kThumb = 22.0;

// The slider track of PopoverFontSizeControl.
class StopTrack : public QWidget {
public:
    // Holds only the position being drawn; the chosen value stays in the control. A press or drag
    // goes to the control's selectStop(), whose refresh() calls follow() to move the thumb.
    // `stopCount` must be at least 2, since the distance between stops is divided by stopCount -
    // 1.
    StopTrack(PopoverFontSizeControl& control, int stopCount)
        : QWidget(&control)
        , m_control(control)
        , m_stopCount(stopCount)
    {
        setFixedHeight(static_cast<int>(kThumb));
        setMinimumWidth(80);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The thumb's travel is the width less one thumb. With a width of 202 and 5 stops, usable
        // is 180 and step 45, so stop 2 puts the thumb's left edge at 90 and its centre at 101.
        const double usable = std::max(1.0, width() - kThumb);
        const double step = usable / (m_stopCount - 1);
        const double thumb = m_shownStop * step;
        const double railY = height() / 2.0 - 2.5;
        painter.setPen(Qt::NoPen);
        painter.setBrush(SettingsPalette::primary(palette(), 0.09));
        painter.drawRoundedRect(QRectF(kThumb / 2, railY, usable, 5), 2.5, 2.5);
        painter.setBrush(SettingsPalette::blue());
        // The filled part is held to the rail even if the shown stop lies outside the range of
        // stops during a slide.
        painter.drawRoundedRect(QRectF(kThumb / 2, railY, std::clamp(thumb, 0.0, usable), 5), 2.5,
                                2.5);
        // Only the inner stops get a dot; the two ends are marked by the rail itself. A dot turns
        // white once the thumb's centre has passed it, to stand out on the blue fill.
        for (int i = 1; i < m_stopCount - 1; ++i) {
            const double x = kThumb / 2 + i * step;
            const bool passed = thumb + kThumb / 2 > x;
            painter.setBrush(passed ? QColor(255, 255, 255, 178)
                                    : SettingsPalette::primary(palette(), 0.22));
            painter.drawEllipse(QPointF(x, height() / 2.0), 2.0, 2.0);
        }
        // A faint dark disc painted first and set slightly lower shows below the white one as its
        // shadow.
        painter.setBrush(QColor(0, 0, 0, 46));
        painter.drawEllipse(QRectF(thumb + 0.5, 1.0, kThumb - 1, kThumb - 1));
        painter.setBrush(Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 26), 0.5));
        painter.drawEllipse(QRectF(thumb + 0.5, 0.5, kThumb - 1, kThumb - 1.5));
    }

    void mousePressEvent(QMouseEvent* event) override { drag(event->position().x()); }
    // Mouse tracking is left off, so moves arrive only while a button is held, and hovering does
    // not change the value.
    void mouseMoveEvent(QMouseEvent* event) override { drag(event->position().x()); }

public:
    // Moves the thumb to the control's stop, on a spring while the track is on screen.
    void follow()
    {
        const double target = m_control.nearestStop();
        // Jumps without a slide while hidden, with reduced motion, or when the thumb is already
        // there. A running slide must be stopped first, or its next step would overwrite the
        // position set here.
        if (!isVisible() || settingsReduceMotion(*this) || target == m_shownStop) {
            if (m_slide) {
                m_slide->stop();
            }
            m_shownStop = target;
            update();
            return;
        }
        if (!m_slide) {
            m_slide = new kit::SpringAnimation(kit::Spring{0.18, 0.85}, this);
            connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                m_shownStop = value.toDouble();
                update();
            });
        }
        // The one animation is reused. Starting again from the shown position lets the thumb turn
        // smoothly when the target changes in the middle of a slide.
        m_slide->stop();
        m_slide->setStartValue(m_shownStop);
        m_slide->setEndValue(target);
        m_slide->start();
    }

    double shownStop() const { return m_shownStop; }

private:
    void drag(double x)
    {
        // The control ignores a stop that is already its value, so a drag within one stop's range
        // does not report it repeatedly.
        m_control.selectStop(PopoverFontSizeControl::stopAt(x, width(), m_stopCount));
    }

    PopoverFontSizeControl& m_control; // the parent
    const int m_stopCount;
    double m_shownStop = 0;                  // where the thumb is drawn, in stops
    kit::SpringAnimation* m_slide = nullptr; // child
};

} // namespace

// Takes `preview` into its box as a child; it may be null, which leaves the box empty. With
// `fixedBoxHeight` the box has that height, no vertical padding and a preview aligned to the top;
// otherwise the preview is centred with 14 above and below. The box, preview and caption let mouse
// events through, so a click on them reaches the button.
OptionTile::OptionTile(const QString& label, QWidget* preview, QWidget* parent,
                       std::optional<int> fixedBoxHeight)
    : QAbstractButton(parent)
    , m_label(label)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // A caption wraps in a narrow tile: the tile grows to keep it whole.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    m_box = new QWidget(this);
    m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* box = new QVBoxLayout(m_box);
    const int padding = fixedBoxHeight ? 0 : 14;
    box->setContentsMargins(4, padding, 4, padding);
    m_boxLayout = box;
    if (fixedBoxHeight) {
        m_box->setFixedHeight(*fixedBoxHeight);
    }
    m_preview = preview;
    if (preview) {
        preview->setParent(m_box);
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(preview, 0,
                       fixedBoxHeight ? Qt::AlignTop | Qt::AlignHCenter : Qt::AlignCenter);
    }
    layout->addWidget(m_box);
    m_caption = new SettingsLabel(label, 12, QFont::Normal, 0.85, this);
    m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_caption->setObjectName(QStringLiteral("tileCaption"));
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_caption);
    // A segment's label sits inside its box.
    m_caption->setVisible(!label.isEmpty());
    restyle();
}

void OptionTile::setSelected(bool selected)
{
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    // restyle() changes the caption only; the box is painted by the tile itself and needs the
    // update() that follows.
    restyle();
    update();
}

void OptionTile::setBoxPadding(int padding)
{
    // Replaces the vertical padding chosen in the constructor and keeps the side margins of 4.
    m_boxLayout->setContentsMargins(4, padding, 4, padding);
}

void OptionTile::setCaptionPoints(double points)
{
    m_captionPoints = points;
    restyle();
}

void OptionTile::setPreviewAlignment(Qt::Alignment alignment)
{
    if (m_preview) {
        m_boxLayout->setAlignment(m_preview, alignment);
    }
}

// Swaps the wrapping caption for a label that stays on one line, shrinking to `minimumScale` at
// most and eliding at the right. The new label is not a SettingsLabel, so restyle() colours it
// through its palette from then on.
void OptionTile::fitCaptionOnOneLine(double minimumScale)
{
    auto* oneLine = new kit::ElidedLabel(m_label, Qt::ElideRight, this);
    oneLine->setMinimumScale(minimumScale);
    oneLine->setAlignment(Qt::AlignCenter);
    oneLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps the object name, so the caption can still be found by it after the swap.
    oneLine->setObjectName(m_caption->objectName());
    oneLine->setVisible(!m_label.isEmpty());
    // replaceWidget() hands the old layout item to the caller and leaves the old widget alive, so
    // the item is freed here and the widget by deleteLater().
    const std::unique_ptr<QLayoutItem> replaced(layout()->replaceWidget(m_caption, oneLine));
    m_caption->deleteLater();
    m_caption = oneLine;
    restyle();
}

QSize OptionTile::sizeHint() const
{
    return layout()->sizeHint();
}

QSize OptionTile::minimumSizeHint() const
{
    return layout()->minimumSize();
}

bool OptionTile::hasHeightForWidth() const
{
    // Only a wrapping caption makes the height depend on the width.
    return layout()->hasHeightForWidth();
}

int OptionTile::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

void OptionTile::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The opacity affects only the box painted here; the preview and caption are widgets that
    // paint themselves.
    if (!isEnabled()) {
        painter.setOpacity(0.4);
    }
    paintChoiceBox(painter, QRectF(m_box->geometry()), palette(), m_selected);
}

void OptionTile::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The text colour read from palette() differs between enabled and disabled and between looks,
    // so both changes need a new style. restyle() sets the palette of the caption, not of the
    // tile, and so does not bring this event back.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void OptionTile::restyle()
{
    m_caption->setFont(settingsFont(m_captionPoints, m_selected ? QFont::DemiBold : QFont::Normal));
    // Tells the two kinds of caption apart: the wrapping label has its own colour and opacity
    // setters, while the one-line label put in by fitCaptionOnOneLine() fails the cast and is
    // handled below.
    if (auto* wrapping = qobject_cast<SettingsLabel*>(m_caption)) {
        if (m_selected) {
            wrapping->setColor(SettingsPalette::blue());
        } else {
            wrapping->clearColor();
            wrapping->setOpacity(0.85);
        }
        return;
    }
    // The one-line caption takes its colour from the tile's palette, followed on every change.
    QPalette colours = m_caption->palette();
    colours.setColor(QPalette::WindowText, m_selected ? SettingsPalette::blue()
                                                      : SettingsPalette::primary(palette(), 0.85));
    m_caption->setPalette(colours);
}

// Builds one equally wide tile per option, with an optional symbol above the label inside the box.
// A click only calls onChoose; the highlight stays where it is until the owner calls
// setSelection().
TileSegmentedPicker::TileSegmentedPicker(const QList<Option>& options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (qsizetype i = 0; i < options.size(); ++i) {
        const Option& option = options.at(i);
        auto* content = new QWidget;
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(5);
        if (!option.icon.isEmpty()) {
            auto* symbol = new TileSymbol(option.icon, settingsFont(15).pointSize() + 4, content);
            stack->addWidget(symbol, 0, Qt::AlignHCenter);
        }
        auto* label = new SettingsLabel(option.label, 11, QFont::Normal, 0.75, content);
        label->setAlignment(Qt::AlignHCenter);
        stack->addWidget(label);
        // The empty label hides the tile's own caption, as the text sits in the box. setText()
        // below then gives the button its name without showing the text twice.
        auto* tile = new OptionTile(QString(), content, this);
        tile->setBoxPadding(9);
        tile->setText(option.label);
        row->addWidget(tile, 1);
        m_tiles.append(tile);
        const QString value = option.value;
        connect(tile, &QAbstractButton::clicked, this, [this, value] {
            if (onChoose) {
                onChoose(value);
            }
        });
    }
    setSelection(QString());
}

// Marks the tiles whose option has this value; a value that matches no option leaves them all
// unselected. Tiles and options were appended in the same order, so one index serves both.
// onChoose is not called.
void TileSegmentedPicker::setSelection(const QString& value)
{
    m_selection = value;
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const bool selected = m_options.at(i).value == value;
        auto* tile = static_cast<OptionTile*>(m_tiles.at(i));
        tile->setSelected(selected);
        for (SettingsLabel* label : tile->findChildren<SettingsLabel*>()) {
            // The tile's own hidden caption is a SettingsLabel too. Comparing the text picks out
            // the segment's label and leaves the caption to OptionTile::restyle().
            if (label->text() == m_options.at(i).label) {
                label->setFont(settingsFont(11, selected ? QFont::DemiBold : QFont::Normal));
                if (selected) {
                    label->setColor(SettingsPalette::blue());
                } else {
                    label->clearColor();
                    label->setOpacity(0.75);
                }
            }
        }
        for (QWidget* child : tile->findChildren<QWidget*>()) {
            // TileSymbol has no Q_OBJECT macro, so Qt's typed child lookup cannot tell it from
            // another QWidget; dynamic_cast can.
            if (auto* symbol = dynamic_cast<TileSymbol*>(child)) {
                symbol->setColor(selected ? std::optional(SettingsPalette::blue()) : std::nullopt);
            }
        }
    }
}

std::optional<int> TileSegmentedPicker::selectedIndex() const
{
    // The first match wins if two options share a value.
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        if (m_options.at(i).value == m_selection) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// Stacks a clickable header over a sliding list of option rows. A click on the header toggles the
// list, and a click on a row goes through choose(), which also folds it. Rows are appended in the
// order of the options, which refresh() relies on.
SpreadPicker::SpreadPicker(const QString& title, const QList<Option>& options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new SpreadHeader(this);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new SettingsLabel(title, 13, QFont::Normal, 1.0, header), 1);
    m_value = new SettingsLabel(QString(), 13, QFont::Normal, 0.6, header);
    m_value->setWordWrap(false);
    line->addWidget(m_value);
    auto* chevron = new PickerChevron(header);
    m_chevron = chevron;
    line->addWidget(chevron);
    header->setMinimumHeight(line->sizeHint().height());
    column->addWidget(header);
    connect(header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });

    m_list = new kit::SlidingList(this);
    m_list->setObjectName(QStringLiteral("spreadOptions"));
    auto* listLayout = new QVBoxLayout(m_list->content());
    listLayout->setContentsMargins(0, 6, 0, 0);
    auto* surface = new SettingsFaintSurface(8.0, m_list->content());
    auto* rows = new QVBoxLayout(surface);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(1);
    for (const Option& option : options) {
        auto* row = new SpreadOptionRow(option.label, surface);
        rows->addWidget(row);
        m_rows.append(row);
        // The lambda captures a copy of the value, as `option` is a reference that ends with the
        // loop.
        const QString value = option.value;
        connect(row, &QAbstractButton::clicked, this, [this, value] { choose(value); });
    }
    listLayout->addWidget(surface);
    column->addWidget(m_list);
    // Sets the folded state directly, without an animation. refresh() comes last because it uses
    // the value label, the chevron and the rows made above.
    m_list->setShare(0.0);
    m_list->hide();
    refresh();
}

// Updates the header and the ticks only: it neither calls onChoose nor folds the list.
void SpreadPicker::setSelection(const QString& value)
{
    m_selection = value;
    refresh();
}

QString SpreadPicker::selectedLabel() const
{
    for (const Option& option : m_options) {
        if (option.value == m_selection) {
            return option.label;
        }
    }
    return QString();
}

void SpreadPicker::setExpanded(bool expanded)
{
    // Compared before the field is overwritten, so that fold() runs only on a real change. The
    // field must be set before fold(), which reads its target from it; refresh() runs in either
    // case.
    const bool changed = expanded != m_expanded;
    m_expanded = expanded;
    refresh();
    if (changed) {
        fold();
    }
}

// Brings the list to the state in m_expanded, at once or over 160 ms. If a closing list is
// reopened at a share of 0.4, the new animation runs from 0.4 to 1.0, so nothing jumps.
void SpreadPicker::fold()
{
    // An animation stopped before its end does not emit finished(), so the handler below will not
    // clear the pointer and it is cleared here.
    if (m_fold) {
        m_fold->stop();
        m_fold->deleteLater();
        m_fold = nullptr;
    }
    const double open = m_expanded ? 1.0 : 0.0;
    // With no animation to finish the work, the final share and visibility are set here.
    if (!isVisible() || settingsReduceMotion(*this)) {
        m_list->setShare(open);
        m_list->setVisible(m_expanded);
        return;
    }
    // The list comes down from under the header as it fades in, and goes back up as it fades
    // out, from wherever a fold under way has brought it.
    const double from = m_list->isVisible() ? m_list->share() : 0.0;
    // Set before the list is shown, so that its first frame does not use a share left from
    // earlier.
    m_list->setShare(from);
    m_list->setVisible(true);
    auto* fold = new QVariantAnimation(this);
    fold->setDuration(160);
    fold->setEasingCurve(kit::easeInOut());
    fold->setStartValue(from);
    fold->setEndValue(open);
    connect(fold, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_list->setShare(value.toDouble()); });
    connect(fold, &QAbstractAnimation::finished, this, [this] {
        // The animation deletes itself once stopped, so the pointer must be dropped or the next
        // fold() would use a dead object.
        m_fold = nullptr;
        m_list->setShare(m_expanded ? 1.0 : 0.0);
        // Hidden only after closing has ended, so the list stays in view while it slides; once
        // hidden it takes no room in the column.
        m_list->setVisible(m_expanded);
    });
    m_fold = fold;
    fold->start(QAbstractAnimation::DeleteWhenStopped);
}

void SpreadPicker::choose(const QString& value)
{
    // Picking the current option again only folds the list. For a new one the selection is stored
    // before the callback, so onChoose already sees it through selectedLabel(), and setExpanded()
    // then refreshes the header and ticks.
    if (value != m_selection) {
        m_selection = value;
        if (onChoose) {
            onChoose(value);
        }
    }
    setExpanded(false);
}

// Writes the selection, the open state and the accent into the child widgets. It may be called at
// any time after construction, as it starts no animation and calls no callback.
void SpreadPicker::refresh()
{
    m_value->setText(selectedLabel());
    // The desktop's accent, as the choice and its tick read while the list is open.
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_expanded) {
        m_value->setOpacity(1.0);
        m_value->setColor(accent);
    } else {
        m_value->clearColor();
        m_value->setOpacity(0.6);
    }
    // The cast is valid because the constructor stores a PickerChevron here; the rows below are
    // likewise SpreadOptionRow objects.
    static_cast<PickerChevron*>(m_chevron)->setTurned(m_expanded);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        static_cast<SpreadOptionRow*>(m_rows.at(i))
            ->setChecked(m_options.at(i).value == m_selection, accent);
    }
}

void SpreadPicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The accent was copied into the label and ticks, so they would keep the old colour without
    // this refresh.
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

PopoverFontSizeControl::PopoverFontSizeControl(QList<double> stops, QStringList labels,
                                               QWidget* parent)
    : QWidget(parent)
    , m_stops(std::move(stops))
    , m_labels(std::move(labels))
{
    // At least two stops are needed, as positions are divided by the number of gaps between them,
    // and each stop needs a label. The check runs in debug builds only, so callers must keep to
    // it.
    Q_ASSERT(m_stops.size() >= 2 && m_labels.size() >= m_stops.size());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_minus = new StepButton(QStringLiteral("minus"), this);
    m_plus = new StepButton(QStringLiteral("plus"), this);
    m_track = new StopTrack(*this, static_cast<int>(m_stops.size()));
    row->addWidget(m_minus);
    row->addWidget(m_track, 1);
    row->addWidget(m_plus);
    column->addLayout(row);
    m_label = new SettingsLabel(QString(), 11, QFont::Medium, 0.6, this);
    m_label->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_label);
    // Both buttons step from the nearest stop, since the multiplier may lie between stops. With
    // stops 1, 2 and 3 and a multiplier of 1.75, the nearest is 2, so minus selects 1 and plus
    // selects 3.
    connect(m_minus, &QAbstractButton::clicked, this, [this] { selectStop(nearestStop() - 1); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { selectStop(nearestStop() + 1); });
    refresh();
}

// Keeps the value exactly as given, even between stops, and shows the nearest stop for it.
// onSelect is not called, so the owner can pass in a stored value without having it reported back.
void PopoverFontSizeControl::setMultiplier(double multiplier)
{
    m_multiplier = multiplier;
    refresh();
}

int PopoverFontSizeControl::nearestStop() const
{
    return nearestStop(m_stops, m_multiplier);
}

int PopoverFontSizeControl::nearestStop(const QList<double>& stops, double multiplier)
{
    // Fewer than two stops, or a multiplier that is not a number, give index 0; a comparison with
    // NaN is false, so the loop could not choose by distance.
    if (stops.size() < 2 || std::isnan(multiplier)) {
        return 0;
    }
    int best = 0;
    for (int i = 1; i < stops.size(); ++i) {
        // The strict comparison keeps the earlier stop on a tie: for stops 1 and 2 and a
        // multiplier of 1.5 the result is index 0.
        if (std::abs(stops.at(i) - multiplier) < std::abs(stops.at(best) - multiplier)) {
            best = i;
        }
    }
    return best;
}

// Turns a pointer position into a stop by undoing the track's drawing. With a width of 202 and 5
// stops, usable is 180 and step 45, so x = 100 gives (100 - 11) / 45, about 1.98, and rounds to
// stop 2. Positions beyond the ends are held to the first or last stop.
int PopoverFontSizeControl::stopAt(double x, double width, int stopCount)
{
    // The lower limit of 1 keeps the step above zero when the track is no wider than its thumb.
    const double usable = std::max(1.0, width - kThumb);
    const double step = usable / (stopCount - 1);
    const double clamped = std::clamp(x, kThumb / 2, kThumb / 2 + usable);
    return static_cast<int>(std::round((clamped - kThumb / 2) / step));
}

void PopoverFontSizeControl::selectStop(int index)
{
    // The buttons pass an index one below or above the nearest stop without checking it, so the
    // range is enforced here.
    const int clamped = std::clamp(index, 0, static_cast<int>(m_stops.size()) - 1);
    const double stop = m_stops.at(clamped);
    // Compares values, not indices: a multiplier between stops still moves onto its nearest stop
    // and is reported, while choosing the exact current value does nothing.
    if (stop == m_multiplier) {
        return;
    }
    m_multiplier = stop;
    refresh();
    if (onSelect) {
        onSelect(stop);
    }
}

QString PopoverFontSizeControl::currentLabel() const
{
    // value() returns an empty string for an index without a label instead of failing.
    return m_labels.value(nearestStop());
}

void PopoverFontSizeControl::refresh()
{
    const int n = nearestStop();
    // At the first stop minus is disabled and at the last stop plus is, following the nearest stop
    // when the multiplier lies between two.
    m_minus->setEnabled(n >= 1);
    m_plus->setEnabled(n < m_stops.size() - 1);
    m_label->setText(currentLabel());
    static_cast<StopTrack*>(m_track)->follow();
}

double PopoverFontSizeControl::thumbStop() const
{
    // Fractional while the thumb slides, so it can differ from nearestStop() until the slide has
    // ended.
    return static_cast<const StopTrack*>(m_track)->shownStop();
}

} // namespace quillmere::ui::settings
