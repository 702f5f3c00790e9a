#include "system/Symbols.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace quillmere::system {

Q_LOGGING_CATEGORY(lcSymbols, "quillmere.symbols")

namespace {

const QString kTable = QStringLiteral(":/icons/symbols.json");

// The table, read once from the resources: name → resource path.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> result;
        QFile file(kTable);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcSymbols) << "The symbol table is missing from the resources";
            return result;
        }
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            result.insert(it.key(), QStringLiteral(":/icons/") + it.value().toString());
        }
        return result;
    }();
    return files;
}

} // namespace

QColor tintColor(const QPalette& palette, SymbolTint tint)
{
    QColor color = palette.color(QPalette::WindowText);
    if (tint == SymbolTint::Secondary) {
        color.setAlphaF(0.6f);
    } else if (tint == SymbolTint::Tertiary) {
        color.setAlphaF(0.4f);
    }
    return color;
}

std::optional<QString> symbolFile(const QString& name)
{
    const auto found = table().constFind(name);
    if (found == table().constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QStringList symbolNames()
{
    QStringList names = table().keys();
    names.sort();
    return names;
}

void paintSymbol(QPainter& painter, const QRectF& frame, const QString& name, const QColor& tint)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(frame.topLeft(),
                       symbolPixmap(name, static_cast<int>(std::ceil(frame.width())), tint,
                                    std::max<qreal>(ratio, 1.0)));
}

QPixmap symbolPixmap(const QString& name, int side, const QColor& tint, qreal devicePixelRatio,
                     double nudge)
{
    const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const std::optional<QString> file = symbolFile(name);
    if (!file) {
        qCWarning(lcSymbols) << "No symbol named" << name;
    } else {
        QSvgRenderer renderer(*file);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(0, nudge * devicePixelRatio, pixels, pixels));
        // Drawn as a template: the drawing's shape in the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon iconAgainst(const QPixmap& drawn, const QPalette& palette, const QStyle& style)
{
    QIcon icon(drawn);
    QStyleOption option;
    option.palette = palette;
    icon.addPixmap(style.generatedIconPixmap(QIcon::Disabled, drawn, &option), QIcon::Disabled);
    return icon;
}

QLabel* symbolLabel(const QString& name, int side, const QColor& tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(name, side, tint, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

SymbolView::SymbolView(const QString& name, int side, SymbolTint tint, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_tint(tint)
{
    setFixedSize(side, side);
    setProperty("symbol", name);
}

void SymbolView::setSymbol(const QString& name)
{
    m_name = name;
    update();
}

void SymbolView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void SymbolView::setHeadroom(int points)
{
    setFixedSize(width(), width() + points);
    m_headroom = points;
    update();
}

void SymbolView::setLift(double points)
{
    m_lift = std::clamp(points, 0.0, static_cast<double>(m_headroom));
    update();
}

void SymbolView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.drawPixmap(QPointF(0, m_headroom - m_lift),
                       symbolPixmap(m_name, width(), m_color.value_or(tintColor(palette(), m_tint)),
                                    devicePixelRatioF()));
}

SymbolButton::SymbolButton(const QString& name, int side, SymbolTint tint, QWidget* parent)
    : QPushButton(parent)
    , m_name(name)
    , m_side(side)
    , m_tint(tint)
{
    setFlat(true);
    setIconSize(QSize(side, side));
    retint();
}

void SymbolButton::setSymbol(const QString& name)
{
    m_name = name;
    retint();
}

void SymbolButton::setColor(const QColor& color)
{
    m_color = color;
    retint();
}

void SymbolButton::setNudge(double points)
{
    m_nudge = points;
    retint();
}

void SymbolButton::paintEvent(QPaintEvent* event)
{
    if (tint() != m_tinted || window()->palette() != m_tintedOn) {
        retint();
    }
    QPushButton::paintEvent(event);
}

QColor SymbolButton::tint() const
{
    return m_color.value_or(tintColor(window()->palette(), m_tint));
}

void SymbolButton::retint()
{
    setProperty("symbol", m_name);
    m_tinted = tint();
    m_tintedOn = window()->palette();
    // Drawn at twice the size so it stays sharp on a scaled screen.
    setIcon(
        iconAgainst(symbolPixmap(m_name, m_side, m_tinted, 2.0, m_nudge), m_tintedOn, *style()));
}

} // namespace quillmere::system
