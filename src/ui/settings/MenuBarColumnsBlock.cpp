/*
 * Builds the block and keeps it in step with the tool's columns. The click handlers touch no
 * widgets: they go through MenuBarReadouts, and the change signals that follow lead back to
 * refresh(), which updates the tiles, swap button, preview, placeholder and note together. What to
 * draw comes from selection(), which prefers the tool's segments of the tray label and falls back
 * to the tool's own columns. Until followMenuBar is called there is no tray label to ask, so the
 * fallback is in use.
 */
#include "ui/settings/MenuBarColumnsBlock.h"

#include "base/Preferences.h"
#include "core/MenuBarColumnState.h"
#include "core/MenuBarColumnsProvider.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "model/SettingsKeys.h"
#include "system/Symbols.h"
#include "ui/kit/CrossFade.h"
#include "ui/menubar/MenuBarPreview.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPickers.h"

#include <QHBoxLayout>
#include <QMetaMethod>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {
namespace {

// The miniature readouts of a column-count tile: a coloured dot and two bars per column.
class ColumnGlyphs : public QWidget {
public:
    explicit ColumnGlyphs(int count)
        : m_count(count)
    {
        // Matches the geometry in paintEvent: a column is 25 wide (bars start at 8 and the longer
        // one is 17) and columns start 32 apart, so two need 32 + 25 = 57. Change both together,
        // or the second column is clipped.
        setFixedSize(count == 1 ? 25 : 57, 16);
    }

    // The tile the glyphs stand in, whose selection they follow.
    void setTile(const OptionTile* tile) { m_tile = tile; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Until setTile is called the pointer is null and the bars take the weaker, unselected
        // strength.
        const bool selected = m_tile && m_tile->isSelected();
        const QColor bars = SettingsPalette::primary(palette(), selected ? 0.65 : 0.4);
        for (int column = 0; column < m_count; ++column) {
            const double x = column * 32.0;
            painter.setBrush(column == 0 ? QColor(52, 199, 89) : QColor(255, 149, 0));
            painter.drawEllipse(QRectF(x, 5.5, 5, 5));
            painter.setBrush(bars);
            painter.drawRoundedRect(QRectF(x + 8, 3.5, 17, 4), 1.5, 1.5);
            painter.drawRoundedRect(QRectF(x + 8, 10, 11, 3), 1.5, 1.5);
        }
    }

private:
    const int m_count;
    const OptionTile* m_tile = nullptr;
};

// A flat capsule button with the swap symbol and "Swap".
class SwapButton : public QPushButton {
public:
    explicit SwapButton(QWidget* parent)
        : QPushButton(parent)
    {
        setText(QStringLiteral("Swap"));
        setFont(settingsFont(11, QFont::Medium));
        setToolTip(QStringLiteral("Swap the left and right columns"));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        const int height = fontMetrics().height() + 6;
        // Left margin 8, symbol 12, gap 4, the text, right margin 8. paintEvent repeats these
        // numbers, with the text starting at 8 + 12 + 4 = 24. The size is fixed from the font set
        // above, so the font and text must be set before this line.
        setFixedSize(8 + 12 + 4 + fontMetrics().horizontalAdvance(text()) + 8, height);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SettingsPalette::primary(palette(), 0.07));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QColor ink = SettingsPalette::primary(palette(), 1.0);
        system::paintSymbol(painter, QRectF(8, (height() - 12) / 2.0, 12, 12),
                            QStringLiteral("arrow.left.arrow.right"), ink);
        painter.setPen(ink);
        painter.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter, text());
    }
};

// The preview's box: the primary colour at 6 % with a hairline of the same.
class PreviewBox : public QWidget {
public:
    explicit PreviewBox(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(34);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor wash = SettingsPalette::primary(palette(), 0.06);
        painter.setBrush(wash);
        painter.setPen(QPen(wash, 1));
        // The half-pixel inset centres the 1-wide outline inside the widget; on the bare rect half
        // of it would fall outside and be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

MenuBarColumnsBlock::MenuBarColumnsBlock(core::ToolID tool, core::MenuBarColumnsProvider& columns,
                                         MenuBarReadouts readouts, base::Preferences& preferences,
                                         QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_columns(columns)
    , m_readouts(std::move(readouts))
    , m_preferences(preferences)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new SettingsLabel(QStringLiteral("Tray layout"), 13), 1);
    m_swap = new SwapButton(this);
    header->addWidget(m_swap);
    column->addLayout(header);
    // The member is a plain QWidget, hence the cast to reach clicked. The handler needs no
    // refresh() of its own: the column state and the preferences, connected at the end of the
    // constructor, announce the change.
    connect(static_cast<QPushButton*>(m_swap), &QPushButton::clicked, this,
            [this] { m_readouts.swapMenuBarColumns(); });

    auto* box = new PreviewBox(this);
    m_previewBox = box;
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 0, 12, 0);
    // The leading stretch pushes the contents to the right edge. Preview and placeholder share
    // this row, and refresh() shows one of them at a time.
    boxRow->addStretch(1);
    m_preview = new menubar::MenuBarPreview(preferences, true, box);
    boxRow->addWidget(m_preview, 0, Qt::AlignVCenter);
    m_placeholder = new SettingsLabel(
        QStringLiteral("Your %1 usage appears here once it loads.").arg(core::displayName(tool)),
        12, QFont::Normal, 0.6, box);
    boxRow->addWidget(m_placeholder, 0, Qt::AlignVCenter);
    column->addWidget(box);
    m_note = new SettingsLabel(QString(), 11, QFont::Normal, 0.6, this);
    column->addWidget(m_note);

    // Tile and glyphs need each other: the tile takes its glyphs on construction, so the glyphs
    // learn their tile afterwards through setTile.
    auto* oneGlyph = new ColumnGlyphs(1);
    auto* twoGlyphs = new ColumnGlyphs(2);
    m_one = new OptionTile(QStringLiteral("One column"), oneGlyph, this);
    m_two = new OptionTile(QStringLiteral("Two columns"), twoGlyphs, this);
    oneGlyph->setTile(m_one);
    twoGlyphs->setTile(m_two);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    for (auto [tile, count] : {std::pair(m_one, 1), std::pair(m_two, 2)}) {
        tile->setBoxPadding(13);
        tile->setToolTip(count == 1 ? QStringLiteral("Show one readout")
                                    : QStringLiteral("Show two readouts side by side"));
        tiles->addWidget(tile, 1);
        // The lambda captures this plain bool because structured bindings such as `count` could
        // not be captured before C++20.
        const bool two = count == 2;
        connect(tile, &QAbstractButton::clicked, this,
                [this, two] { m_readouts.setMenuBarColumnCount(two); });
    }
    column->addLayout(tiles);

    connect(&m_columns.columnState(), &core::MenuBarColumnState::rightRawChanged, this,
            &MenuBarColumnsBlock::refresh);
    // The left choice, the drawing settings and ultra-compact mode all live in the preferences.
    connect(&m_preferences, &base::Preferences::changed, this, &MenuBarColumnsBlock::refresh);
    // Must come last: it uses the swap button, both tiles, the preview, the placeholder and the
    // note, which all have to exist by now.
    refresh();
}

bool MenuBarColumnsBlock::showsTwoColumns() const
{
    return m_readouts.hasTwoColumns();
}

QString MenuBarColumnsBlock::note() const
{
    // isHidden() reports the label's own flag, not whether it is on screen, so the note can be
    // read while the block or its window is not shown. placeholder() relies on the same.
    return m_note->isHidden() ? QString() : m_note->text();
}

void MenuBarColumnsBlock::followMenuBar(WholeBar wholeBar, QObject* reading)
{
    m_wholeBar = std::move(wholeBar);
    if (reading != nullptr) {
        const QMetaObject* meta = reading->metaObject();
        // The signal is found by name at run time, so `reading` can be any QObject; one without
        // lastUpdatedChanged() is simply not followed. The slot is looked up by name too, so
        // refresh() has to stay a declared slot without parameters.
        const int signal = meta->indexOfSignal("lastUpdatedChanged()");
        if (signal >= 0) {
            connect(reading, meta->method(signal), this,
                    metaObject()->method(metaObject()->indexOfSlot("refresh()")));
        }
    }
    refresh();
}

void MenuBarColumnsBlock::followMenuBar(app::AppViewModel& model)
{
    // The list deduces a single element type, so a signal added here must have the same signature
    // as the others.
    for (const auto signal :
         {&app::AppViewModel::enabledToolIDsChanged,
          &app::AppViewModel::menuBarEnabledToolIDsChanged, &app::AppViewModel::mutedToolIDsChanged,
          &app::AppViewModel::toolOrderChanged, &app::AppViewModel::secondaryAccountsChanged}) {
        connect(&model, signal, this, &MenuBarColumnsBlock::refresh);
    }
    // The function is stored in m_wholeBar and may be called after the model is gone. The guard
    // then yields an empty list, and selection() falls back to the tool's own columns.
    const QPointer<app::AppViewModel> guard(&model);
    followMenuBar(
        [guard](bool hideInactive) {
            return guard ? guard->menuBarSegments(hideInactive) : QList<core::MenuBarSegment>();
        },
        dynamic_cast<QObject*>(model.provider(m_tool)));
}

MenuBarColumnsBlock::Selection MenuBarColumnsBlock::selection() const
{
    if (m_wholeBar) {
        const QList<core::MenuBarSegment> bar =
            m_wholeBar(SettingsKeys::menuBarHideInactive.read(m_preferences));
        Selection live;
        for (const core::MenuBarSegment& segment : bar) {
            // Usage-pool segments are not previewed, but they still count in `bar`. With two
            // segments of this tool and one pool segment, live holds 2 of 3 and isWholeBar is
            // false.
            if (segment.toolID == m_tool && !segment.isUsagePool) {
                live.segments.append(segment);
            }
        }
        if (!live.segments.isEmpty()) {
            live.isWholeBar = live.segments.size() == bar.size();
            return live;
        }
    }
    // Not in the tray (left out as inactive, say): the tool's own columns stand alone.
    Selection columns;
    const std::optional<core::MenuBarSegment> left =
        m_columns.columnReadout(m_columns.leftColumn());
    // Without a left readout the selection stays empty, even if a right one exists, and refresh()
    // shows the placeholder. In this fallback isWholeBar keeps its default of true.
    if (!left) {
        return columns;
    }
    columns.segments.append(*left);
    if (const std::optional<core::MenuBarSegment> right = m_columns.rightColumnSegment()) {
        columns.segments.append(*right);
    }
    return columns;
}

QList<core::MenuBarSegment> MenuBarColumnsBlock::previewSegments() const
{
    return m_preview->segments();
}

bool MenuBarColumnsBlock::isPreviewWholeBar() const
{
    return m_preview->isWholeBar();
}

QString MenuBarColumnsBlock::placeholder() const
{
    return m_placeholder->isHidden() ? QString() : m_placeholder->text();
}

void MenuBarColumnsBlock::refresh()
{
    const bool two = showsTwoColumns();
    m_swap->setVisible(two);
    m_one->setSelected(!two);
    m_two->setSelected(two);
    const Selection chosen = selection();
    const QList<core::MenuBarSegment>& segments = chosen.segments;
    // Has to run before setSegments below, since it compares with what the preview still draws;
    // afterwards both lists would be equal and no fade would start. Going from one segment to two
    // takes 180, while swapping two keeps the count and takes 160.
    if (segments != m_preview->segments() && !settingsReduceMotion(*this)) {
        // A change of column count takes a little longer than a swap or a new reading.
        kit::crossFade(*m_previewBox, segments.size() != m_preview->segments().size() ? 180 : 160);
    }
    m_preview->setWholeBar(chosen.isWholeBar);
    m_preview->setSegments(segments);
    m_preview->setVisible(!segments.isEmpty());
    m_placeholder->setVisible(segments.isEmpty());
    QString note;
    // Ultra-compact mode takes precedence, so its note hides the countdown one. The countdown is
    // judged by the first segment alone, and Antigravity gets no such note.
    if (SettingsKeys::menuBarUltraCompact.read(m_preferences)) {
        note = QStringLiteral("Ultra-compact is on, so the tray shows a single indicator. "
                              "Columns apply to the standard tray.");
    } else if (m_tool != core::ToolID::Antigravity && !segments.isEmpty() &&
               segments.front().isResetCountdown) {
        note = core::displayName(m_tool) +
               QStringLiteral(" is at its limit, so the tray shows the reset countdown until "
                              "it resets.");
    }
    m_note->setText(note);
    // An empty note is hidden rather than left blank, so the layout gives it no row.
    m_note->setVisible(!note.isEmpty());
}

} // namespace quillmere::ui::settings
