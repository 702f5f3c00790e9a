/*
 * Builds the last onboarding step: a painted picture of the panel with the tray icon in it, a
 * sentence naming the tracked tools, and a switch for opening at login. MenuBarPreview places
 * everything from the icon's rectangle and mirrors the picture when the real icon lies in the
 * lower half of its screen. A change of the switch travels from PreferenceRow to DoneStep and out
 * as a signal; nothing here stores the choice. The texts and layout are set up once in the
 * constructors, while the preview reads the clock at each paint.
 */
#include "ui/onboarding/DoneStep.h"

#include "system/Symbols.h"
#include "ui/kit/SymbolBounce.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/OnboardingStyle.h"
#include "ui/onboarding/ToolDetection.h"
#include "ui/settings/SettingsControls.h"

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillmere::ui::onboarding {

using core::ToolID;
namespace style = onboardingStyle;

namespace {

// Shared by iconRect and paintEvent. The 24-point group sits centred in the 28-point strip, with 2
// points above and below.
constexpr double kStripHeight = 28;
constexpr double kGroupHeight = 24;
constexpr double kGroupPadding = 8;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The panel's text colour at `opacity`: white on a dark panel, black on a light one.
QColor ink(bool dark, double opacity)
{
    return dark ? style::white(opacity) : QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity));
}

// Whether the icon sits in the lower half of its screen, as in a panel along the bottom.
bool isAtBottom(const std::optional<PopoverOpener::TrayIcon>& icon)
{
    // Without an icon, or with one whose place is unknown, the preview shows a panel along the
    // top. The same holds when the icon's centre lies on no screen.
    if (!icon || icon->geometry.isEmpty()) {
        return false;
    }
    const QScreen* screen = QGuiApplication::screenAt(icon->geometry.center());
    return screen && icon->geometry.center().y() > screen->geometry().center().y();
}

} // namespace

// The parameter is moved into m_icon, so the panel's side is worked out from the member. That
// needs m_icon to be initialised before m_panelAtBottom, and members are initialised in the order
// of their declaration, not of this list.
MenuBarPreview::MenuBarPreview(std::optional<PopoverOpener::TrayIcon> icon, QWidget* parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_panelAtBottom(isAtBottom(m_icon))
    , m_nudge(new QSequentialAnimationGroup(this))
{
    // The group plays in sequence: a pause, then the bounce twice. Each step of the bounce stores
    // the lift and asks for a repaint, which moves the arrow alone.
    m_nudge->addPause(kNudgeDelayMilliseconds);
    QVariantAnimation* bounce = kit::symbolBounce(m_nudge);
    bounce->setLoopCount(2);
    connect(bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant& lift) {
        m_arrowLift = lift.toDouble();
        update();
    });
    m_nudge->addAnimation(bounce);
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QStringLiteral("Quillmere sits in your panel's tray."));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 89));
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
}

QRectF MenuBarPreview::iconRect() const
{
    // The icon stands left of the time of day, as tray icons do beside a panel's clock.
    const QFontMetricsF metrics(style::font(12, QFont::Medium));
    // Measured from a fixed sample rather than the current time, so the icon doesn't shift as the
    // clock changes.
    const double timeWidth = metrics.horizontalAdvance(QStringLiteral("00:00 PM"));
    const double stripTop = m_panelAtBottom ? kHeight - kStripHeight : 0;
    // From the right: the margin of 14, the clock, a gap of 14, then the padding of the group
    // around the icon. The 14-point margin has to match the one paintEvent uses for the time.
    const double right = width() - 14 - timeWidth - 14 - kGroupPadding;
    return {right - kIconSide, stripTop + (kStripHeight - kIconSide) / 2, kIconSide, kIconSide};
}

QAbstractAnimation& MenuBarPreview::nudge() const
{
    return *m_nudge;
}

void MenuBarPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // With reduced motion the nudge isn't started, and the arrow is simply drawn where it is.
    if (onboardingReducesMotion(*this)) {
        return;
    }
    // start() does nothing on an animation that is already running, so it is stopped first to play
    // from the beginning each time the widget is shown.
    m_nudge->stop();
    m_nudge->start();
}

void MenuBarPreview::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = isDark();
    // Inset by half the width of the 0.5-point outline drawn at the end, so that the stroke stays
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath outline;
    outline.addRoundedRect(box, 12, 12);
    QLinearGradient fill(0, 0, 0, height());
    const float top = dark ? 0.17F : 0.97F;
    const float bottom = dark ? 0.115F : 0.9F;
    fill.setColorAt(0, QColor::fromRgbF(top, top, top));
    fill.setColorAt(1, QColor::fromRgbF(bottom, bottom, bottom));
    painter.fillPath(outline, fill);

    // The strip, everything at its right as in a real panel: the tray's icon, then the clock.
    const double stripTop = m_panelAtBottom ? height() - kStripHeight : 0;
    // The hairline runs along the strip's inner side, facing the box: at the strip's top for a
    // bottom panel, otherwise 27.5 points down.
    const double edge = m_panelAtBottom ? stripTop : stripTop + kStripHeight - 0.5;
    painter.save();
    // The clip rounds the strip's outer corners with the box and also holds the glow in. It lasts
    // until restore(), which undoes the glow's scaling as well.
    painter.setClipPath(outline);
    painter.fillRect(QRectF(0, stripTop, width(), kStripHeight), ink(dark, 0.06));
    painter.fillRect(QRectF(0, edge, width(), 0.5), ink(dark, 0.08));
    const QFont stripFont = style::font(12, QFont::Medium);
    // Hours and minutes as the user's locale writes them, never the seconds.
    QString timeFormat = QLocale().timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss"));
    const QString time = QLocale().toString(QDateTime::currentDateTime().time(), timeFormat);
    painter.setFont(stripFont);
    painter.setPen(ink(dark, 0.92));
    painter.drawText(QRectF(width() - 14 - 200, stripTop, 200, kStripHeight),
                     Qt::AlignVCenter | Qt::AlignRight, time);

    const QRectF icon = iconRect();
    // Widens the icon's rectangle by the padding on both sides and sets its height to kGroupHeight
    // around the same centre. An icon 16 high, for instance, would gain 4 above and 4 below.
    const QRectF group =
        icon.adjusted(-kGroupPadding, 0, kGroupPadding, 0)
            .adjusted(0, (kIconSide - kGroupHeight) / 2, 0, (kGroupHeight - kIconSide) / 2);
    // The glow behind the icon spills into the box.
    const QPointF glowCentre(group.center().x(), group.center().y() + (m_panelAtBottom ? -18 : 18));
    // A gradient of radius 1, stretched by the painter into an ellipse reaching 144 points
    // sideways and 79 up and down. Moving to the centre, scaling and moving back keeps that centre
    // in place; scaling alone would shift it.
    QRadialGradient glow(glowCentre, 1);
    glow.setColorAt(0, withAlpha(style::accent(), 0.32));
    glow.setColorAt(1, withAlpha(style::accent(), 0));
    painter.translate(glowCentre);
    painter.scale(110 + 34, 45 + 34);
    painter.translate(-glowCentre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(glowCentre, 1, 1);
    painter.restore();

    painter.setPen(QPen(withAlpha(style::accent(), 0.55), 0.75));
    painter.setBrush(ink(dark, 0.16));
    painter.drawRoundedRect(group, kGroupHeight / 2, kGroupHeight / 2);
    if (m_icon) {
        // Scaled into the panel's icon size, as the panel itself shows it.
        painter.drawImage(icon, m_icon->image);
    } else {
        // An empty source rectangle makes Qt draw the whole pixmap.
        painter.drawPixmap(icon, style::appIcon(kIconSide, devicePixelRatioF()), QRectF());
    }

    // The callout points at the icon from the box's open side.
    const QColor calloutInk = ink(dark, 0.9);
    const QFont calloutFont = style::font(11, QFont::Medium);
    const QString callout = QStringLiteral("Quillmere lives here");
    const double calloutWidth = QFontMetricsF(calloutFont).horizontalAdvance(callout) + 2;
    // The arrow bounces towards the icon it points at.
    const double lift = m_panelAtBottom ? m_arrowLift : -m_arrowLift;
    // Both cases leave 10 points between the 16-point arrow at rest and the group. Under a top
    // panel the arrow starts 34 below the group's top, which is 24 high; above a bottom panel it
    // starts 26 above that top, so it ends 10 short of it.
    const double arrowTop =
        m_panelAtBottom ? group.top() - 34 - 16 + kGroupHeight : group.top() + 34;
    const double textTop = m_panelAtBottom ? arrowTop - 18 : arrowTop + 18;
    system::paintSymbol(painter, QRectF(group.center().x() - 8, arrowTop + lift, 16, 16),
                        m_panelAtBottom ? QStringLiteral("arrow.down") : QStringLiteral("arrow.up"),
                        calloutInk);
    painter.setFont(calloutFont);
    painter.setPen(calloutInk);
    painter.drawText(QRectF(group.center().x() - calloutWidth / 2, textTop, calloutWidth, 18),
                     Qt::AlignCenter, callout);

    // Drawn last and outside the clip, so the strip and the glow don't cover the outline.
    painter.setPen(QPen(ink(dark, 0.1), 0.5));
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
    // Centres the 14-point symbol in the 26-point tile: (26 - 14) / 2 = 6.
    symbol->move(6, 6);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(style::label(title, style::font(13, QFont::Medium), style::white(0.92), this));
    texts->addWidget(
        style::label(detail, style::font(11), style::white(style::kSecondary), this, true));
    // The stretch gives the texts the spare width, which keeps the switch at the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_switch = new settings::SettingsSwitch(this);
    m_switch->setChecked(on);
    // The title is a separate label, so the switch needs the name itself for screen readers.
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // Connected after setChecked, so setting the initial state doesn't reach listeners as a change
    // by the user.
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

DoneStep::DoneStep(app::AppViewModel& model, bool openAtLogin,
                   std::optional<PopoverOpener::TrayIcon> icon, QWidget* parent)
    : QWidget(parent)
{
    // Read once, so the summary names the tools tracked at the moment the step is built.
    const QList<ToolID> tracked = trackedTools(model);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 0, 36, 0);
    column->setSpacing(0);
    column->addStretch(1);
    m_preview = new MenuBarPreview(std::move(icon), this);
    // The second argument counts up from 0 to 3 in the order the parts stand from top to bottom; a
    // part added between them needs the later numbers moved up.
    column->addWidget(entrance(m_preview, 0), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* heading = new QVBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(style::label(QStringLiteral("You're all set"), style::font(26, QFont::Bold),
                                    style::white(0.95), this, false, Qt::AlignCenter));
    auto* summary = style::label(doneSummary(tracked), style::font(13),
                                 style::white(style::kSecondary), this, true, Qt::AlignCenter);
    summary->setContentsMargins(12, 0, 12, 0);
    heading->addWidget(summary);
    column->addWidget(entrance(heading, 1, this));
    column->addSpacing(22);
    m_row = new PreferenceRow(QStringLiteral("power"), QStringLiteral("Open at login"),
                              QStringLiteral("Keep tracking after you restart your computer."),
                              openAtLogin, this);
    column->addWidget(entrance(m_row, 2), 0, Qt::AlignHCenter);
    // The centred alignment would otherwise leave the row at its preferred width. Fixing it at
    // 420, the row's own maximum, keeps it the same width whatever its texts.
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
    column->addWidget(entrance(hint, 3, this));
    column->addStretch(1);
    connect(m_row, &PreferenceRow::toggled, this, &DoneStep::openAtLoginToggled);
}

QString DoneStep::doneSummary(const QList<ToolID>& tracked)
{
    // An empty list would leave a gap in the sentence below, so it gets a text of its own.
    if (tracked.isEmpty()) {
        return QStringLiteral("Connect a tool any time from Settings. Quillmere waits in your "
                              "tray, one click away.");
    }
    QStringList names;
    for (const ToolID tool : tracked) {
        names.append(core::displayName(tool));
    }
    // The C locale, a desktop started without LANG, only joins with commas: the sentence
    // is English, so it lists in English there.
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    // The names keep the order of `tracked`. In English two are joined as "A and B"; another
    // locale uses its own joining word inside the English sentence.
    return QStringLiteral("Quillmere is tracking ") + locale.createSeparatedList(names) +
           QStringLiteral(". Your usage lives in the tray, one click away.");
}

} // namespace quillmere::ui::onboarding
