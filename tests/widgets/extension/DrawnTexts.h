#pragma once

#include "widgets/contract/WidgetStore.h"
#include "widgets/extension/ExtensionFixtures.h"
#include "widgets/extension/WidgetPaint.h"
#include "widgets/extension/WidgetTimeline.h"
#include "widgets/extension/WidgetViews.h"

#include <QFont>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

// What a widget says, read from its drawing: the texts painted, in order, with their sizes.

namespace quillmere::widgets::extension {

// The light or dark palette widgets are drawn with in tests.
inline QPalette palette(bool dark)
{
    QPalette result;
    result.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF2, 0xF2, 0xF2));
    result.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    result.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xF0));
    return result;
}

// A paint device that keeps the texts drawn on it, in order, so that a test reads what a widget
// says rather than its pixels. A figure set in digit cells is drawn a piece at a time, each digit
// at most a cell from where the text before it ends, on one baseline in one font: such pieces are
// kept as the one text they make.
class TextRecorder : public QPaintDevice, private QPaintEngine {
public:
    explicit TextRecorder(QSize size)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_size(size)
    {
    }

    QPaintEngine* paintEngine() const override { return const_cast<TextRecorder*>(this); }
    const QStringList& texts() const { return m_texts; }
    // The size, in layout points, of the font of each text in texts().
    const QList<double>& sizes() const { return m_sizes; }
    // The extra space between the letters of each text in texts(), in layout points.
    const QList<double>& spacings() const { return m_spacings; }
    // Whether each text in texts() came in pieces, as a figure set in digit cells does.
    const QList<bool>& pieced() const { return m_pieced; }
    // Each image drawn (a symbol, a mark) with the index in texts() of the text drawn next.
    const QList<std::pair<qsizetype, QRectF>>& images() const { return m_images; }

private:
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF& frame, const QPixmap&, const QRectF&) override
    {
        m_images.append({m_texts.size(), frame});
    }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        const QFontMetricsF metrics(item.font());
        double cell = 0;
        for (const QChar digit : QStringLiteral("0123456789")) {
            cell = std::max(cell, metrics.horizontalAdvance(digit));
        }
        const bool continues = !m_texts.isEmpty() && m_lastFont == item.font() &&
                               std::abs(at.y() - m_lastEnd.y()) < 0.01 &&
                               at.x() >= m_lastEnd.x() - 0.5 && at.x() <= m_lastEnd.x() + cell;
        m_lastFont = item.font();
        m_lastEnd = QPointF(at.x() + metrics.horizontalAdvance(item.text()), at.y());
        if (continues) {
            m_texts.last() += item.text();
            m_pieced.last() = true;
            return;
        }
        m_texts.append(item.text());
        m_pieced.append(false);
        m_sizes.append(item.font().pointSizeF() / 0.75);
        m_spacings.append(item.font().letterSpacingType() == QFont::AbsoluteSpacing
                              ? item.font().letterSpacing()
                              : 0.0);
    }
    Type type() const override { return QPaintEngine::User; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

    QSize m_size;
    QFont m_lastFont;
    QPointF m_lastEnd;
    QStringList m_texts;
    QList<double> m_sizes;
    QList<double> m_spacings;
    QList<bool> m_pieced;
    QList<std::pair<qsizetype, QRectF>> m_images;
};

struct DrawnTexts {
    QStringList texts;
    QList<double> sizes;    // of each text's font, in layout points
    QList<double> spacings; // between the letters of each text, in layout points
    QList<bool> inCells;    // whether each text was set in digit cells (came in pieces)
    // Each image drawn, with the index in texts of the text drawn next.
    QList<std::pair<qsizetype, QRectF>> images;
};

// What one widget says for `payload` at `now` (kNow unless given) at the desktop's `fontScale`,
// text by text, with the size of each.
inline DrawnTexts drawnTextsAndSizes(WidgetKind kind, WidgetFamily family,
                                     const WidgetPayload& payload,
                                     const QJsonObject& configuration = {},
                                     base::Instant now = kNow, double fontScale = 1.0)
{
    const WidgetEntry entry =
        WidgetEntry::make(kind, configuration, std::make_shared<const WidgetPayload>(payload),
                          WidgetStore::ReadStatus::Ok, now);
    TextRecorder device(familySize(family));
    {
        QPainter painter(&device);
        paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(familySize(family))), entry, family,
                    WidgetStyle{palette(false), fontScale});
    }
    return DrawnTexts{device.texts(), device.sizes(), device.spacings(), device.pieced(),
                      device.images()};
}

// What one widget says for `payload` at `now`, text by text.
inline QStringList drawnTexts(WidgetKind kind, WidgetFamily family, const WidgetPayload& payload,
                              const QJsonObject& configuration = {}, base::Instant now = kNow)
{
    return drawnTextsAndSizes(kind, family, payload, configuration, now).texts;
}

} // namespace quillmere::widgets::extension
