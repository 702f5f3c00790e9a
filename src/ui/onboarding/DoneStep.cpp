#include "ui/onboarding/DoneStep.h"

#include "system/Symbols.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/onboarding/OnboardingStyle.h"
#include "ui/onboarding/ToolDetection.h"
#include "ui/settings/SettingsControls.h"

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace quillmere::ui::onboarding {

using core::ToolID;
namespace style = onboardingStyle;

namespace {

constexpr int kPreviewTools = 3;
constexpr double kStripHeight = 28;
constexpr double kGroupHeight = 22;
constexpr double kLogoSide = 12;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

MenuBarPreview::MenuBarPreview(app::AppViewModel& model, QList<ToolID> tools, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tools(std::move(tools))
{
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QStringLiteral("Quillmere sits in your panel's tray."));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 89));
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

QString MenuBarPreview::readout(ToolID tool) const
{
    return toolReadingText(tool, m_model).value_or(QStringLiteral("\u2013"));
}

void MenuBarPreview::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath outline;
    outline.addRoundedRect(box, 12, 12);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor::fromRgbF(0.17F, 0.17F, 0.17F));
    fill.setColorAt(1, QColor::fromRgbF(0.115F, 0.115F, 0.115F));
    painter.fillPath(outline, fill);
    painter.save();
    painter.setClipPath(outline);

    // The strip, with everything at its right as in a real menu bar.
    painter.fillRect(QRectF(0, 0, width(), kStripHeight), style::white(0.06));
    painter.fillRect(QRectF(0, kStripHeight - 0.5, width(), 0.5), style::white(0.08));
    const QFont stripFont = style::font(12, QFont::Medium);
    const QFont readoutFont = style::font(12, QFont::DemiBold);
    const QColor ink = style::white(0.92);
    const QFontMetricsF stripMetrics(stripFont);
    const QFontMetricsF readoutMetrics(readoutFont);
    // Hours and minutes as the user's locale writes them, never the seconds.
    QString timeFormat = QLocale().timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss"));
    const QString time = QLocale().toString(QDateTime::currentDateTime().time(), timeFormat);
    double right = width() - 14;
    const double timeWidth = stripMetrics.horizontalAdvance(time);
    painter.setFont(stripFont);
    painter.setPen(ink);
    painter.drawText(QRectF(right - timeWidth, 0, timeWidth, kStripHeight), Qt::AlignCenter, time);
    right -= timeWidth + 14;
    for (const QString& symbol : {QStringLiteral("battery.75percent"), QStringLiteral("wifi")}) {
        system::paintSymbol(painter, QRectF(right - 16, (kStripHeight - 16) / 2, 16, 16), symbol,
                            ink);
        right -= 16 + 14;
    }

    // The tool group: the logo and readout of each tool, or the application's icon.
    const QFont codeFont = style::font(8, QFont::Bold);
    const auto codeWidth = [&codeFont](ToolID tool) {
        return QFontMetricsF(codeFont).horizontalAdvance(core::shortCode(tool));
    };
    const double scale = devicePixelRatioF();
    const auto logoWidth = [&](ToolID tool) {
        return menubar::providerIcon(tool, ink, kLogoSide, scale) ? kLogoSide : codeWidth(tool);
    };
    double groupWidth = 16;
    QList<double> readoutWidths;
    for (const ToolID tool : m_tools) {
        readoutWidths.append(readoutMetrics.horizontalAdvance(readout(tool)));
    }
    if (m_tools.isEmpty()) {
        groupWidth += 15;
    }
    for (qsizetype index = 0; index < m_tools.size(); ++index) {
        groupWidth += logoWidth(m_tools[index]) + 4 + readoutWidths[index];
    }
    groupWidth += 9 * std::max<qsizetype>(0, m_tools.size() - 1);
    const QRectF group(right - groupWidth, (kStripHeight - kGroupHeight) / 2, groupWidth,
                       kGroupHeight);
    painter.restore();

    // The glow behind the group spills below the strip.
    const QPointF glowCentre(group.center().x(), group.center().y() + 18);
    QRadialGradient glow(glowCentre, 1);
    glow.setColorAt(0, withAlpha(style::accent(), 0.32));
    glow.setColorAt(1, withAlpha(style::accent(), 0));
    painter.save();
    painter.setClipPath(outline);
    painter.translate(glowCentre);
    painter.scale(110 + 34, 45 + 34);
    painter.translate(-glowCentre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(glowCentre, 1, 1);
    painter.restore();

    painter.setPen(QPen(withAlpha(style::accent(), 0.55), 0.75));
    painter.setBrush(style::white(0.16));
    painter.drawRoundedRect(group, kGroupHeight / 2, kGroupHeight / 2);
    double x = group.left() + 8;
    if (m_tools.isEmpty()) {
        painter.drawPixmap(QRectF(x, group.center().y() - 7.5, 15, 15),
                           style::appIcon(15, devicePixelRatioF()), QRectF());
    }
    for (qsizetype index = 0; index < m_tools.size(); ++index) {
        const ToolID tool = m_tools[index];
        const QRectF logo(x, group.center().y() - kLogoSide / 2, kLogoSide, kLogoSide);
        if (const std::optional<QImage> icon =
                menubar::providerIcon(tool, ink, kLogoSide, devicePixelRatioF())) {
            painter.drawImage(logo, *icon);
        } else {
            // No artwork: the tool's three-letter code stands in.
            painter.setFont(codeFont);
            painter.setPen(ink);
            painter.drawText(QRectF(x, group.top(), codeWidth(tool), kGroupHeight), Qt::AlignCenter,
                             core::shortCode(tool));
        }
        x += logoWidth(tool) + 4;
        painter.setFont(readoutFont);
        painter.setPen(ink);
        painter.drawText(QRectF(x, group.top(), readoutWidths[index], kGroupHeight),
                         Qt::AlignVCenter | Qt::AlignLeft, readout(tool));
        x += readoutWidths[index] + 9;
    }

    // The callout hangs under the group.
    const QColor calloutInk = style::white(0.9);
    const QFont calloutFont = style::font(11, QFont::Medium);
    const QString callout = QStringLiteral("Quillmere lives here");
    const double calloutTop = group.top() + 34;
    system::paintSymbol(painter, QRectF(group.center().x() - 8, calloutTop, 16, 16),
                        QStringLiteral("arrow.up"), calloutInk);
    painter.setFont(calloutFont);
    painter.setPen(calloutInk);
    const double calloutWidth = QFontMetricsF(calloutFont).horizontalAdvance(callout) + 2;
    painter.drawText(
        QRectF(group.center().x() - calloutWidth / 2, calloutTop + 18, calloutWidth, 18),
        Qt::AlignCenter, callout);

    painter.setPen(QPen(style::white(0.1), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

PreferenceRow::PreferenceRow(const QString& symbolName, const QString& title, const QString& detail,
                             bool on, QWidget* parent)
    : QWidget(parent)
{
    setMaximumWidth(420);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* tile = new OnboardingSurface(withAlpha(style::accent(), 0.16), Qt::transparent, 7, this);
    tile->setColors(withAlpha(style::accent(), 0.16), Qt::transparent, 0);
    tile->setFixedSize(26, 26);
    auto* symbol = new system::SymbolView(symbolName, 14, system::SymbolTint::Primary, tile);
    symbol->setColor(style::accent());
    symbol->move(6, 6);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(style::label(title, style::font(13, QFont::Medium), style::white(0.92), this));
    texts->addWidget(
        kit::elidedTextLabel(detail, style::font(11), style::white(style::kSecondary), this));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_switch = new settings::SettingsSwitch(this);
    m_switch->setChecked(on);
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    connect(m_switch, &settings::SettingsSwitch::toggled, this, &PreferenceRow::toggled);
}

void PreferenceRow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(style::white(0.05));
    painter.setPen(QPen(style::white(0.08), 0.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
}

DoneStep::DoneStep(app::AppViewModel& model, bool openAtLogin, QWidget* parent)
    : QWidget(parent)
{
    const QList<ToolID> tracked = trackedTools(model);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 0, 36, 0);
    column->setSpacing(0);
    column->addStretch(1);
    m_preview = new MenuBarPreview(model, tracked.mid(0, kPreviewTools), this);
    column->addWidget(m_preview, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(style::label(QStringLiteral("You're all set"), style::font(26, QFont::Bold),
                                   style::white(0.95), this, false, Qt::AlignCenter));
    column->addSpacing(8);
    auto* summary = style::label(doneSummary(tracked), style::font(13),
                                 style::white(style::kSecondary), this, true, Qt::AlignCenter);
    summary->setContentsMargins(12, 0, 12, 0);
    column->addWidget(summary);
    column->addSpacing(22);
    m_row = new PreferenceRow(QStringLiteral("power"), QStringLiteral("Open at login"),
                              QStringLiteral("Keep tracking after you restart your computer."),
                              openAtLogin, this);
    column->addWidget(m_row, 0, Qt::AlignHCenter);
    m_row->setFixedWidth(420);
    column->addSpacing(14);
    auto* hint = new QHBoxLayout();
    hint->setSpacing(6);
    hint->addStretch(1);
    auto* info = new system::SymbolView(QStringLiteral("info.circle"), 11,
                                        system::SymbolTint::Primary, this);
    info->setColor(style::white(style::kTertiary));
    hint->addWidget(info);
    hint->addWidget(style::label(QStringLiteral("Don't see the icon? Your panel may hide tray "
                                                "icons; look in its overflow area."),
                                 style::font(10), style::white(style::kTertiary), this));
    hint->addStretch(1);
    column->addLayout(hint);
    column->addStretch(1);
    connect(m_row, &PreferenceRow::toggled, this, &DoneStep::openAtLoginToggled);
}

QString DoneStep::doneSummary(const QList<ToolID>& tracked)
{
    if (tracked.isEmpty()) {
        return QStringLiteral("Connect a tool any time from Settings. Quillmere waits in your "
                              "tray, one click away.");
    }
    QStringList names;
    for (const ToolID tool : tracked) {
        names.append(core::displayName(tool));
    }
    return QStringLiteral("Quillmere is tracking ") + QLocale().createSeparatedList(names) +
           QStringLiteral(". Your usage lives in the tray, one click away.");
}

} // namespace quillmere::ui::onboarding
