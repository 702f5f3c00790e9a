#pragma once

#include "widgets/contract/WidgetStore.h"
#include "widgets/extension/ExtensionFixtures.h"
#include "widgets/extension/WidgetPaint.h"
#include "widgets/extension/WidgetTimeline.h"
#include "widgets/extension/WidgetViews.h"

#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QTextItem>

#include <memory>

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
// says rather than its pixels.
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

private:
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override
    {
        m_texts.append(item.text());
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
    QStringList m_texts;
    QList<double> m_sizes;
    QList<double> m_spacings;
};

struct DrawnTexts {
    QStringList texts;
    QList<double> sizes;    // of each text's font, in layout points
    QList<double> spacings; // between the letters of each text, in layout points
};

// What one widget says for `payload` at `now` (kNow unless given), text by text, with the size
// of each.
inline DrawnTexts drawnTextsAndSizes(WidgetKind kind, WidgetFamily family,
                                     const WidgetPayload& payload,
                                     const QJsonObject& configuration = {},
                                     base::Instant now = kNow)
{
    const WidgetEntry entry =
        WidgetEntry::make(kind, configuration, std::make_shared<const WidgetPayload>(payload),
                          WidgetStore::ReadStatus::Ok, now);
    TextRecorder device(familySize(family));
    {
        QPainter painter(&device);
        paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(familySize(family))), entry, family,
                    WidgetStyle{palette(false), 1.0});
    }
    return DrawnTexts{device.texts(), device.sizes(), device.spacings()};
}

// What one widget says for `payload` at `now`, text by text.
inline QStringList drawnTexts(WidgetKind kind, WidgetFamily family, const WidgetPayload& payload,
                              const QJsonObject& configuration = {}, base::Instant now = kNow)
{
    return drawnTextsAndSizes(kind, family, payload, configuration, now).texts;
}

} // namespace quillmere::widgets::extension
