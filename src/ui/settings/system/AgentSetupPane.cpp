/*
 * Builds the settings pane that adds Quillmere to a coding agent, from the agent circles and main
 * button down to a sample chat and the command for doing it by hand. The chosen agent lives in the
 * preferences; clicks change that key or the pane's own state and then call refresh(), which
 * rewrites the widgets from both. When the agent differs from the one shown, refresh() hands over
 * to showAgent(), whose spring drives stepSelection() to blend circles, rings, preview and button
 * together. Installs run as a detached coroutine that comes back through applyResult(). The accent
 * colour, the mark and the bubble shapes are painted by hand, so several measurements must agree
 * between size hints and paint code.
 */
#include "ui/settings/system/AgentSetupPane.h"

#include "base/Detached.h"
#include "base/Preferences.h"
#include "core/ToolID.h"
#include "model/SettingsKeys.h"
#include "system/DesktopServices.h"
#include "system/InstallLayout.h"
#include "system/Symbols.h"
#include "ui/kit/CodeText.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/kit/ProviderTabLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariant>
#include <QVariantAnimation>

#include <algorithm>
#include <array>

namespace quillmere::ui::settings {
namespace {

// The pane names Antigravity by the product; the set-up's own name is its command's.
QString paneAgentName(agents::AgentSetup::Agent agent)
{
    return agent == agents::AgentSetup::Agent::antigravity ? QStringLiteral("Antigravity")
                                                           : agents::AgentSetup::displayName(agent);
}

using Agent = agents::AgentSetup::Agent;
using InstallResult = agents::AgentSetup::InstallResult;

// The circles stand in this order, and m_circles and m_selectionFrom are indexed by it. An agent
// left out here would get no circle, though a stored preference could still select it.
constexpr std::array kAgentOrder{Agent::claudeCode, Agent::codex, Agent::cursor, Agent::antigravity,
                                 Agent::other};

// The icon file comes from the matching tool's raw name. Agent::other has no tool, so it falls
// through to the empty string, which makes AgentMark draw its braces instead.
QString agentMarkFile(Agent agent)
{
    switch (agent) {
    case Agent::claudeCode:
        return kit::providerIconFile(core::toRaw(core::ToolID::Claude));
    case Agent::codex:
        return kit::providerIconFile(core::toRaw(core::ToolID::Codex));
    case Agent::cursor:
        return kit::providerIconFile(core::toRaw(core::ToolID::Cursor));
    case Agent::antigravity:
        return kit::providerIconFile(core::toRaw(core::ToolID::Antigravity));
    case Agent::other:
        break;
    }
    return {};
}

// Replaces the alpha rather than multiplying it, so a colour that is already translucent does not
// get fainter. The parameter is a copy, and the caller's colour stays as it was.
QColor agentTint(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor agentTextBackground(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

// `share` of the way from `from` to `to`, alpha included; the share is kept to 0 to 1, so a
// spring's overshoot never pushes a colour past its end.
QColor agentBlend(const QColor& from, const QColor& to, double share)
{
    const auto along = [t = std::clamp(share, 0.0, 1.0)](float a, float b) {
        return static_cast<float>(a + (b - a) * t);
    };
    return QColor::fromRgbF(along(from.redF(), to.redF()), along(from.greenF(), to.greenF()),
                            along(from.blueF(), to.blueF()), along(from.alphaF(), to.alphaF()));
}

// A rounded rectangle whose corners differ: top left, top right, bottom right, bottom left.
QPainterPath agentBubblePath(const QRectF& r, double tl, double tr, double br, double bl)
{
    // The outline runs clockwise from the top edge. Qt measures arc angles anticlockwise from
    // three o'clock, hence the sweeps of -90; each arc's box has sides of twice the radius, so a
    // radius of 16 takes a 32 by 32 box set into its corner. Two neighbouring radii must together
    // fit along their shared edge, or the straight part would run backwards.
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// Starts from settingsFont() and then swaps the family. The style hint and fixed pitch steer Qt to
// another fixed-width font where no family called "monospace" is found.
QFont agentMonospaceFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = settingsFont(points, weight);
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// The main button: the agent's title (after a spinner while an install runs) drawn with
// AgentButtonStyle.
class AgentMainButton : public QAbstractButton {
public:
    explicit AgentMainButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(settingsFont(14, QFont::DemiBold));
        setMinimumHeight(AgentButtonStyle::kMinimumHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setStyleColor(const QColor& color)
    {
        m_style.color = color;
        update();
    }

    // The spinner lives in the button's icon, and paintEvent() takes any non-null icon as a sign
    // that it is spinning. Giving this button an icon for another purpose would therefore shift
    // its title.
    void setSpinning(bool spinning)
    {
        if (spinning) {
            // White on the agent's colour, and white still while the button is disabled.
            kit::showSpinnerIcon(
                *this, kSpinnerSide, [] { return QColor(Qt::white); }, true);
        } else {
            kit::hideSpinnerIcon(*this);
        }
        update();
    }

    // The spinner needs no extra width here: its 12 points and the gap of 7 make 19, which fits in
    // the 40 points of slack around the title.
    QSize sizeHint() const override
    {
        return {QFontMetrics(font()).horizontalAdvance(text()) + 40,
                AgentButtonStyle::kMinimumHeight};
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_style.paint(painter, rect(), isDown(), isEnabled());
        painter.setFont(font());
        painter.setPen(Qt::white);
        const QFontMetricsF metrics(font());
        const bool spinning = !icon().isNull();
        // Spinner and title are centred as one group. In a button 300 wide with a title of 100,
        // the group is 119 wide and starts at 90.5, and the title follows at 109.5; without the
        // spinner the title starts at 100.
        const double spinner = spinning ? kSpinnerSide + 7.0 : 0.0;
        const double width = metrics.horizontalAdvance(text()) + spinner;
        double x = (this->width() - width) / 2.0;
        if (spinning) {
            painter.drawPixmap(
                QPointF(x, (height() - kSpinnerSide) / 2.0),
                icon().pixmap(QSize(kSpinnerSide, kSpinnerSide), devicePixelRatioF()));
            x += spinner;
        }
        painter.drawText(QRectF(x, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    static constexpr int kSpinnerSide = 12;

    AgentButtonStyle m_style;
};

// "Show the command" / "Hide the command" after a chevron that turns while open; the whole row
// takes the click.
class AgentCommandToggle : public QAbstractButton {
public:
    explicit AgentCommandToggle(QWidget* parent)
        : QAbstractButton(parent)
    {
        // Qt flips the checked state by itself on a click, before clicked is emitted. The pane
        // then flips m_showCommand and refresh() sets the checked state from that, so
        // m_showCommand has the last word. setChecked() emits no clicked, so this cannot loop.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(settingsFont(12));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The 15 points on the left are the chevron's column; paintEvent() moves the text in by the
    // same amount, so the two must change together.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {15 + metrics.horizontalAdvance(text()), metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor secondary = SettingsPalette::primary(palette(), 0.55);
        painter.save();
        // The origin moves to the chevron's centre first, so that the rotation turns it in place.
        // A positive angle is clockwise on screen and makes the right-pointing chevron point down.
        // The restore below keeps the label from being turned as well.
        painter.translate(5.0, height() / 2.0);
        painter.rotate(isChecked() ? 90.0 : 0.0);
        system::paintSymbol(painter, QRectF(-5.0, -5.0, 10.0, 10.0),
                            QStringLiteral("chevron.right"), secondary);
        painter.restore();
        painter.setPen(secondary);
        painter.setFont(font());
        painter.drawText(rect().adjusted(15, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// The row of agent circles. It draws the selected circle's ring, which lies outside the
// circle's own button.
class AgentCircleRow : public QWidget {
public:
    explicit AgentCircleRow(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The circles are direct children of this row, so their geometry() is already in the
        // coordinates painted here.
        for (const AgentCircle* circle : findChildren<AgentCircle*>()) {
            // The ring fades in and out with the circle's selection.
            const double opacity = std::clamp(circle->selection(), 0.0, 1.0);
            if (opacity > 0.0) {
                painter.setPen(QPen(
                    agentTint(AgentSetupPane::agentAccentColor(circle->agent()), opacity), 2.0));
                painter.setBrush(Qt::NoBrush);
                // A circle has a radius of 23 and the ring's line one of 29. With a pen of 2 the
                // line covers 28 to 30, which leaves a gap of 5 and reaches 7 beyond the button;
                // the row's top and bottom margins of 7 leave just that room.
                painter.drawEllipse(QRectF(circle->geometry()).adjusted(-6.0, -6.0, 6.0, 6.0));
            }
        }
    }
};

QWidget* makeAgentSetupPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    return AgentSetupPane::make(view);
}

} // namespace

// ---- AgentMark

bool AgentMark::hasImage() const
{
    // A file name alone is not enough: if the picture cannot be found at run time, the mark falls
    // back to the drawn braces instead of leaving a blank.
    const QString file = agentMarkFile(agent);
    return !file.isEmpty() && QFile::exists(file);
}

void AgentMark::paint(QPainter& painter, const QPointF& centre, const QColor& color) const
{
    if (hasImage()) {
        // Drawn as a template: the picture's shape in `color`.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The pixmap is made for the device's pixel ratio: a size of 20 at ratio 2 asks for 40 by
        // 40 pixels. That is why the source rectangle below is the pixmap's own rect, while the
        // target is given in logical units.
        const int side = qRound(size);
        QPixmap pixmap = QIcon(agentMarkFile(agent)).pixmap(QSize(side, side), ratio);
        QPainter tint(&pixmap);
        // SourceIn keeps the alpha of the picture and replaces its colours, so a logo of any
        // colour comes out in `color`. The inner painter must end before the pixmap is drawn.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), color);
        tint.end();
        painter.drawPixmap(QRectF(centre.x() - size / 2.0, centre.y() - size / 2.0, size, size),
                           pixmap, QRectF(pixmap.rect()));
        return;
    }
    QFont font = agentMonospaceFont(0.78 * size, QFont::Bold);
    // Overrides the size set through agentMonospaceFont(). A size of 20 gives 15.6 pixels, which
    // is 11.7 points.
    font.setPointSizeF(0.78 * size * 0.75); // points of a 96-dpi pixel grid
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // The box is twice the mark's size on each side, so the braces stay centred and are not
    // squeezed when they are wider than the mark.
    painter.drawText(QRectF(centre.x() - size, centre.y() - size, 2 * size, 2 * size),
                     Qt::AlignCenter, QStringLiteral("{ }"));
    painter.restore();
}

// ---- AgentButtonStyle

double AgentButtonStyle::fillOpacity(bool isPressed, bool isEnabled) const
{
    // Pressed is tested first, so it decides the opacity whatever the enabled flag says.
    if (isPressed) {
        return 0.8;
    }
    return isEnabled ? 1.0 : 0.6;
}

void AgentButtonStyle::paint(QPainter& painter, const QRectF& frame, bool isPressed,
                             bool isEnabled) const
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(agentTint(color, fillOpacity(isPressed, isEnabled)));
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    painter.restore();
}

// ---- AgentCircle

AgentCircle::AgentCircle(Agent agent, QWidget* parent)
    : QAbstractButton(parent)
    , m_agent(agent)
{
    const QString name = paneAgentName(agent);
    setToolTip(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// Records the choice and tells assistive technology, but repaints nothing. What is drawn follows
// m_selection, which the pane moves separately through setSelection(), so the flag can already be
// true while the circle is still filling.
void AgentCircle::setSelected(bool selected)
{
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
}

void AgentCircle::setSelection(double selection)
{
    if (m_selection == selection) {
        return;
    }
    m_selection = selection;
    update();
}

// Runs from 0.94 when unselected to 1.0 when selected. The selection is not clamped here, so the
// spring's overshoot shows as size: a selection of 1.1 gives 1.006, while the colours stop at
// their end.
double AgentCircle::scale() const
{
    return 0.94 + 0.06 * m_selection;
}

QSize AgentCircle::sizeHint() const
{
    // The ring 5 points outside lies beyond the button; the row draws it.
    return {46, 46};
}

void AgentCircle::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = AgentSetupPane::agentAccentColor(m_agent);
    const double selected = std::clamp(m_selection, 0.0, 1.0);
    // The origin goes to the middle of the button before scaling, so the circle grows about its
    // centre and the mark, drawn at (0, 0), grows with it.
    painter.translate(QRectF(rect()).center());
    painter.scale(scale(), scale());
    const QRectF circle(-23.0, -23.0, 46.0, 46.0);
    // The faint outline fades as the accent fills the circle and is gone at full selection. The
    // half-point inset below keeps the one-point line inside the 46-point box.
    painter.setPen(QPen(SettingsPalette::primary(palette(), 0.07 * (1.0 - selected)), 1.0));
    painter.setBrush(agentBlend(agentTextBackground(palette()), accent, selected));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    // The mark blends the opposite way to the fill: accent on the plain background when
    // unselected, white on the accent when selected.
    AgentMark{m_agent, 20.0}.paint(painter, QPointF(0, 0),
                                   agentBlend(accent, QColor(Qt::white), selected));
}

// ---- AgentChatPreview

namespace {

// The least width of the answer bubble's content; a longer headline or caption widens the bubble,
// but the bar keeps this length.
constexpr double kPreviewBarWidth = 224.0;

QString previewQuestion()
{
    return QStringLiteral("How much of my limits is left?");
}

// Shared by sizeHint() and paintEvent(), so that the height is reserved with the same fonts that
// are drawn.
struct AgentPreviewFonts {
    QFont question = settingsFont(13, QFont::Medium);
    QFont headline = settingsFont(13, QFont::DemiBold);
    QFont caption = settingsFont(11.5);
};

QString previewHeadline()
{
    return QStringLiteral("Weekly limit: 10% left");
}

QString previewCaption()
{
    return QStringLiteral("Resets tomorrow at 12:00, in 14h");
}

} // namespace

AgentChatPreview::AgentChatPreview(Agent agent, QWidget* parent)
    : QWidget(parent)
    , m_agent(agent)
    , m_accent(AgentSetupPane::agentAccentColor(agent))
{
    setAccessibleName(accessibleText());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

// Changes only the avatar's mark. The colour arrives through setAccent(), which the pane calls at
// each step of the animation, so it glides while the mark switches at once.
void AgentChatPreview::setAgent(Agent agent)
{
    m_agent = agent;
    update();
}

void AgentChatPreview::setAccent(const QColor& accent)
{
    m_accent = accent;
    update();
}

QString AgentChatPreview::accessibleText()
{
    return QStringLiteral("Example: you ask \"") + previewQuestion() +
           QStringLiteral("\" and your agent answers from Quillmere.");
}

QSize AgentChatPreview::sizeHint() const
{
    const AgentPreviewFonts fonts;
    // These sums mirror the paddings in paintEvent() and must be changed with them. With line
    // heights of 16, 16 and 14, the question takes 34 and the answer 10 + 16 + 8 + 6 + 5 + 14 + 10
    // = 69, and the whole is 18 + 34 + 10 + 69 + 18 = 149. Rounding up keeps fractional font
    // heights from eating into the gap.
    const double question = QFontMetricsF(fonts.question).height() + 18.0;
    const double answer = 10.0 + QFontMetricsF(fonts.headline).height() + 8.0 + 6.0 + 5.0 +
                          QFontMetricsF(fonts.caption).height() + 10.0;
    return {400, qCeil(18.0 + question + 10.0 + std::max(26.0, answer) + 18.0)};
}

void AgentChatPreview::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_accent;
    const AgentPreviewFonts fonts;
    painter.setPen(Qt::NoPen);
    painter.setBrush(agentTint(accent, 0.13));
    painter.drawRoundedRect(QRectF(rect()), 18.0, 18.0);
    // The question is laid out from the top of this area and the answer from its bottom. The gap
    // of 10 between them is not drawn anywhere: it is what the height from sizeHint() leaves over.
    const QRectF inner = QRectF(rect()).adjusted(16.0, 18.0, -16.0, -18.0);

    // The question, at the trailing side.
    const QFontMetricsF questionMetrics(fonts.question);
    const QSizeF questionSize(questionMetrics.horizontalAdvance(previewQuestion()) + 26.0,
                              questionMetrics.height() + 18.0);
    const QRectF questionBubble(inner.right() - questionSize.width(), inner.top(),
                                questionSize.width(), questionSize.height());
    painter.setBrush(accent);
    // The small radius of 4 at the bottom right is the bubble's tail on the asker's side; the
    // answer bubble has its own at the bottom left, next to the avatar.
    painter.drawPath(agentBubblePath(questionBubble, 16, 16, 4, 16));
    painter.setPen(Qt::white);
    painter.setFont(fonts.question);
    painter.drawText(questionBubble, Qt::AlignCenter, previewQuestion());

    // The answer: the avatar and the bubble, aligned at the bottom.
    const QFontMetricsF headlineMetrics(fonts.headline);
    const QFontMetricsF captionMetrics(fonts.caption);
    // The extra 26 is the 13 points of padding on each side, so the bubble is at least 250 wide.
    const double bubbleWidth =
        std::max({kPreviewBarWidth, headlineMetrics.horizontalAdvance(previewHeadline()),
                  captionMetrics.horizontalAdvance(previewCaption())}) +
        26.0;
    const double bubbleHeight =
        10.0 + headlineMetrics.height() + 8.0 + 6.0 + 5.0 + captionMetrics.height() + 10.0;
    const double bottom = inner.bottom();
    const QRectF avatar(inner.left(), bottom - 26.0, 26.0, 26.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(avatar);
    AgentMark{m_agent, 14.0}.paint(painter, avatar.center(), Qt::white);

    const QRectF bubble(avatar.right() + 8.0, bottom - bubbleHeight, bubbleWidth, bubbleHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(agentTextBackground(palette()));
    painter.drawPath(agentBubblePath(bubble, 16, 16, 16, 4));
    double y = bubble.top() + 10.0;
    const double x = bubble.left() + 13.0;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(fonts.headline);
    painter.drawText(QRectF(x, y, bubbleWidth, headlineMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, previewHeadline());
    y += headlineMetrics.height() + 8.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(SettingsPalette::primary(palette(), 0.08));
    painter.drawRoundedRect(QRectF(x, y, kPreviewBarWidth, 6.0), 3.0, 3.0);
    painter.setBrush(accent);
    // The filled part is the share already used: 0.9 of 224 is 201.6, matching the "10% left" of
    // the headline. A change to one needs a change to the other.
    painter.drawRoundedRect(QRectF(x, y, kPreviewBarWidth * 0.9, 6.0), 3.0, 3.0);
    y += 6.0 + 5.0;
    painter.setPen(SettingsPalette::primary(palette(), 0.55));
    painter.setFont(fonts.caption);
    painter.drawText(QRectF(x, y, bubbleWidth, captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, previewCaption());
}

// ---- AgentSetupPane

AgentSetupPane::AgentSetupPane(base::Preferences& preferences, system::DesktopServices& desktop,
                               QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_desktop(desktop)
{
    m_selectionMotion = new kit::SpringAnimation(kSelectionSpring, this);
    m_selectionMotion->setObjectName(QStringLiteral("agentSelectionMotion"));
    // The animation runs from 0 to 1, so each value it reports is directly the share of the way
    // that stepSelection() expects.
    m_selectionMotion->setStartValue(0.0);
    m_selectionMotion->setEndValue(1.0);
    connect(m_selectionMotion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { stepSelection(value.toDouble()); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(18);

    auto* intro = new SettingsLabel(QStringLiteral("Read-only, stays on this computer."), 12,
                                    QFont::Normal, 0.55, this);
    intro->setContentsMargins(6, 0, 6, 0);
    column->addWidget(intro);

    m_preview = new AgentChatPreview(selectedAgent(), this);
    column->addWidget(m_preview);

    // Beside five circles the pane leaves the button too narrow for its title, so it takes
    // the full width below them.
    auto* circleRow = new AgentCircleRow(this);
    auto* agentRow = new QHBoxLayout(circleRow);
    agentRow->setContentsMargins(10, 7, 10, 7);
    agentRow->setSpacing(10);
    for (const Agent agent : kAgentOrder) {
        auto* circle = new AgentCircle(agent, circleRow);
        // The lambda captures the agent by value, since the loop variable is gone by the time of a
        // click.
        connect(circle, &QAbstractButton::clicked, this, [this, agent] { select(agent); });
        agentRow->addWidget(circle, 0, Qt::AlignVCenter);
        m_circles.append(circle);
    }
    agentRow->addStretch(1);
    auto* agentColumn = new QVBoxLayout;
    agentColumn->setContentsMargins(4, 0, 4, 0);
    agentColumn->setSpacing(10);
    agentColumn->addWidget(circleRow);
    auto* mainButton = new AgentMainButton(this);
    // Kept through the base type because AgentMainButton is local to this source file. refresh()
    // and stepSelection() cast it back with static_cast, so nothing but an AgentMainButton may be
    // stored here.
    m_mainButton = mainButton;
    connect(mainButton, &QAbstractButton::clicked, this, &AgentSetupPane::runPrimaryAction);
    agentColumn->addWidget(mainButton);
    column->addLayout(agentColumn);

    m_statusRow = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(6, 0, 6, 0);
    statusLayout->setSpacing(6);
    m_statusSymbol = new system::SymbolView(QStringLiteral("checkmark.circle.fill"), 12,
                                            system::SymbolTint::Primary, m_statusRow);
    m_statusText = new SettingsLabel(QString(), 12, QFont::Normal, 1.0, m_statusRow);
    statusLayout->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    statusLayout->addWidget(m_statusText, 1);
    column->addWidget(m_statusRow);

    auto* disclosure = new QWidget(this);
    auto* disclosureLayout = new QVBoxLayout(disclosure);
    disclosureLayout->setContentsMargins(6, 0, 6, 0);
    disclosureLayout->setSpacing(8);
    m_toggle = new AgentCommandToggle(disclosure);
    connect(m_toggle, &QAbstractButton::clicked, this, &AgentSetupPane::toggleCommand);
    disclosureLayout->addWidget(m_toggle);

    m_commandArea = new QWidget(disclosure);
    auto* commandLayout = new QVBoxLayout(m_commandArea);
    commandLayout->setContentsMargins(0, 0, 0, 0);
    commandLayout->setSpacing(8);
    m_caption = new SettingsLabel(QString(), 12, QFont::Normal, 0.55, m_commandArea);
    commandLayout->addWidget(m_caption);
    auto* box = new SettingsFaintSurface(9.0, m_commandArea);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    boxLayout->setSpacing(8);
    m_command = new kit::CodeText(box);
    m_command->setFont(agentMonospaceFont(11));
    boxLayout->addWidget(m_command, 1, Qt::AlignTop);
    m_copyButton = new system::SymbolButton(QStringLiteral("doc.on.doc"), 14,
                                            system::SymbolTint::Secondary, box);
    m_copyButton->setFixedSize(14, 14);
    m_copyButton->setToolTip(QStringLiteral("Copy"));
    m_copyButton->setAccessibleName(QStringLiteral("Copy"));
    m_copyButton->setCursor(Qt::PointingHandCursor);
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] {
        copyCommand();
        // The tick replaces the copy symbol until select() clears the flag; no timer turns it
        // back.
        m_copied = true;
        refresh();
    });
    boxLayout->addWidget(m_copyButton, 0, Qt::AlignTop);
    commandLayout->addWidget(box);
    disclosureLayout->addWidget(m_commandArea);
    column->addWidget(disclosure);
    column->addStretch(1);

    // Must come last: it touches the widgets built above. As no agent has been shown yet, it also
    // sets the first selection and accent, without animation.
    refresh();
}

QWidget* AgentSetupPane::make(SettingsView& view)
{
    return new AgentSetupPane(view.preferences(), view.desktop());
}

// The source is asked anew at the start of each install, so one set later applies from the next
// install on. With none set, the current environment is used.
void AgentSetupPane::setEnvironmentSource(EnvironmentSource source)
{
    m_environment = std::move(source);
}

// Reads the preference at each call, so there is no second copy of the choice to keep in step. A
// stored value that names no known agent counts as Claude Code.
AgentSetupPane::Agent AgentSetupPane::selectedAgent() const
{
    return agents::AgentSetup::agentFromRaw(SettingsKeys::agentSetupAgent.read(m_preferences))
        .value_or(Agent::claudeCode);
}

// The key is written before refresh(), which reads the choice back from it. The last status and
// the copied tick are dropped even when the same agent is clicked again, but then nothing
// animates, because the shown agent has not changed.
void AgentSetupPane::select(Agent agent)
{
    SettingsKeys::agentSetupAgent.write(m_preferences, agents::AgentSetup::toRaw(agent));
    m_status.reset();
    m_copied = false;
    refresh();
}

void AgentSetupPane::runPrimaryAction()
{
    const Agent agent = selectedAgent();
    switch (agent) {
    case Agent::claudeCode:
    case Agent::codex:
    case Agent::antigravity:
        startInstall(agent);
        return;
    case Agent::cursor: {
        // Cursor is reached through a link instead of an install command. The && keeps an empty
        // URL from being dereferenced. "Added" here means that the desktop accepted the link; no
        // answer from Cursor is awaited.
        const std::optional<QUrl> url = agents::AgentSetup::cursorInstallURL(executablePath());
        const bool handedOver = url && m_desktop.openOwnLink(*url).isOk();
        applyResult(handedOver ? InstallResult::added() : InstallResult::notFound(), agent);
        return;
    }
    case Agent::other:
        // With no known agent to install into, copying the config is the whole action, so the
        // status is written directly instead of being made from an install result.
        copyCommand();
        m_status =
            Status{Agent::other, QStringLiteral("Copied. ") + successSentence(Agent::other), true};
        refresh();
        return;
    }
}

void AgentSetupPane::startInstall(Agent agent)
{
    // One install at a time for the whole pane, whichever agent it is for. The flag is set before
    // refresh() so that the button is disabled and spinning before the work starts.
    if (m_installing) {
        return;
    }
    m_installing = true;
    m_status.reset();
    refresh();
    agents::AgentSetup::Environment environment =
        m_environment ? m_environment() : agents::AgentSetup::Environment::current();
    // The install can outlast the pane, for instance when the settings are closed meanwhile. The
    // coroutine holds only this guarded pointer and must test it after the co_await, before
    // touching any member.
    const QPointer<AgentSetupPane> self(this);
    base::startDetached([self, agent, environment]() -> QCoro::Task<> {
        const QString path = executablePath();
        const InstallResult result = co_await agents::AgentSetup::install(agent, path, environment);
        if (self.isNull()) {
            co_return;
        }
        // Cleared before applyResult(), whose refresh() would otherwise leave the button disabled
        // and spinning.
        self->m_installing = false;
        self->applyResult(result, agent);
    });
}

void AgentSetupPane::applyResult(const InstallResult& result, Agent agent)
{
    QString text = agents::AgentSetup::resultText(agent, result);
    // An agent that already had the entry counts as success too, since the user's next step is the
    // same.
    const bool ok = result.kind == InstallResult::Kind::added ||
                    result.kind == InstallResult::Kind::alreadyAdded;
    if (ok) {
        text += QLatin1Char(' ') + successSentence(agent);
    }
    // The status keeps the agent it belongs to. If Codex finishes while Cursor is selected,
    // refresh() hides the row instead of showing Codex's result under Cursor.
    m_status = Status{agent, text, ok};
    if (!ok) {
        // After a failure the command is opened as the way to do it by hand. Success leaves the
        // area as the user had it.
        m_showCommand = true;
    }
    refresh();
}

// Builds the text with the same call that refresh() uses for the box, so what is copied is what
// the pane shows.
void AgentSetupPane::copyCommand()
{
    m_desktop.copyText(agents::AgentSetup::installCommand(selectedAgent(), executablePath()));
}

void AgentSetupPane::toggleCommand()
{
    m_showCommand = !m_showCommand;
    refresh();
}

// Tries three sources in turn: the path the set-up finds itself, then the launcher belonging to
// the running program, then a fixed fallback. The first call needs its full qualification, as the
// bare name would call this method again.
QString AgentSetupPane::executablePath()
{
    QString path = agents::AgentSetup::executablePath();
    if (path.isEmpty()) {
        path = system::launcherPath(QCoreApplication::applicationFilePath());
    }
    return path.isEmpty() ? QString::fromLatin1(kFallbackExecutable) : path;
}

// The one source of each agent's colour, used by the rings, the circles, the preview and the main
// button. Agent::other leaves the switch and takes the palette's indigo.
QColor AgentSetupPane::agentAccentColor(Agent agent)
{
    switch (agent) {
    case Agent::claudeCode:
        return {217, 119, 87};
    case Agent::codex:
        return {16, 163, 127};
    case Agent::cursor:
        return {0, 178, 255};
    case Agent::antigravity:
        return {52, 168, 83};
    case Agent::other:
        break;
    }
    return SettingsPalette::indigo();
}

QString AgentSetupPane::primaryTitle(Agent agent)
{
    if (agent == Agent::other) {
        return QStringLiteral("Copy the config");
    }
    return QStringLiteral("Add to ") + paneAgentName(agent);
}

QString AgentSetupPane::commandCaption(Agent agent)
{
    switch (agent) {
    case Agent::claudeCode:
    case Agent::codex:
        return QStringLiteral("Or run this once in a terminal:");
    case Agent::cursor:
        return QStringLiteral("Or add this to ~/.cursor/mcp.json:");
    case Agent::antigravity:
        return QStringLiteral("Or add this to ~/.gemini/config/mcp_config.json:");
    case Agent::other:
        break;
    }
    return QStringLiteral("Add this to your agent's MCP settings:");
}

QString AgentSetupPane::successSentence(Agent agent)
{
    switch (agent) {
    case Agent::claudeCode:
    case Agent::codex:
        return QStringLiteral("Start a new session and ask.");
    case Agent::cursor:
        return QStringLiteral("Restart Cursor and ask.");
    case Agent::antigravity:
        return QStringLiteral("Restart Antigravity and ask.");
    case Agent::other:
        break;
    }
    return QStringLiteral("Paste it in your agent's MCP settings, restart it and ask.");
}

// Starts the change to another agent by recording where each circle and the accent stand now and
// where they must go. The selections have to be read before stepSelection() runs, because that
// overwrites them.
void AgentSetupPane::showAgent(Agent agent)
{
    const bool first = !m_shownAgent;
    m_shownAgent = agent;
    m_preview->setAgent(agent);
    m_selectionFrom.clear();
    for (AgentCircle* circle : std::as_const(m_circles)) {
        m_selectionFrom.append(circle->selection());
        circle->setSelected(circle->agent() == agent);
    }
    m_accentFrom = m_shownAccent;
    m_accentTo = agentAccentColor(agent);
    m_selectionMotion->stop();
    if (first) {
        // The first agent is put in place at once, so the pane opens settled instead of animating
        // from nothing.
        stepSelection(1.0);
        return;
    }
    // From wherever the last change had got to, so a quick second choice never jumps.
    stepSelection(0.0);
    m_selectionMotion->start();
}

// Moves each circle from its recorded start towards 1 if selected or 0 if not. A circle caught at
// 0.3 and now selected is at 0.3 + 0.7 * 0.5 = 0.65 halfway. The share may pass 1 while the spring
// overshoots.
void AgentSetupPane::stepSelection(double share)
{
    for (qsizetype i = 0; i < m_circles.size(); ++i) {
        AgentCircle* circle = m_circles.at(i);
        const double target = circle->isSelected() ? 1.0 : 0.0;
        circle->setSelection(m_selectionFrom.value(i) +
                             (target - m_selectionFrom.value(i)) * share);
    }
    if (!m_circles.isEmpty()) {
        // The rings are painted by the row and not by the circles, so repainting the circles alone
        // would leave the old rings on screen.
        m_circles.first()->parentWidget()->update(); // the rings
    }
    // Before the first agent there is no accent to come from; the invalid colour is then skipped
    // and the target used directly.
    m_shownAccent =
        m_accentFrom.isValid() ? agentBlend(m_accentFrom, m_accentTo, share) : m_accentTo;
    m_preview->setAccent(m_shownAccent);
    static_cast<AgentMainButton*>(m_mainButton)->setStyleColor(m_shownAccent);
}

// Brings the widgets in line with the preference and the pane's fields, so whatever changes one of
// them calls this afterwards. It can be repeated at will, but it emits stateChanged each time,
// even when nothing differs; a slot on that signal must not call back into it unconditionally.
void AgentSetupPane::refresh()
{
    const Agent agent = selectedAgent();
    // The shown agent is empty until the first call and so differs from any agent. Later this test
    // keeps a plain refresh, such as a toggle, from restarting the animation.
    if (agent != m_shownAgent) {
        showAgent(agent);
    }
    auto* mainButton = static_cast<AgentMainButton*>(m_mainButton);
    mainButton->setText(primaryTitle(agent));
    mainButton->setAccessibleName(primaryTitle(agent));
    mainButton->setSpinning(m_installing);
    mainButton->setEnabled(!m_installing);
    // The title's length changes with the agent, so the layout has to be told that the size hint
    // is out of date.
    mainButton->updateGeometry();

    const bool showsStatus = m_status && m_status->agent == agent;
    m_statusRow->setVisible(showsStatus);
    if (showsStatus) {
        // The symbol is a fresh view: its name is fixed at construction.
        auto* symbol =
            new system::SymbolView(m_status->ok ? QStringLiteral("checkmark.circle.fill")
                                                : QStringLiteral("exclamationmark.triangle.fill"),
                                   12, system::SymbolTint::Primary, m_statusRow);
        symbol->setColor(m_status->ok ? SettingsPalette::green() : SettingsPalette::orange());
        m_statusRow->layout()->replaceWidget(m_statusSymbol, symbol);
        delete m_statusSymbol;
        m_statusSymbol = symbol;
        m_statusText->setText(m_status->text);
    }

    m_toggle->setChecked(m_showCommand);
    m_toggle->setText(m_showCommand ? QStringLiteral("Hide the command")
                                    : QStringLiteral("Show the command"));
    m_toggle->updateGeometry();
    m_commandArea->setVisible(m_showCommand);
    m_caption->setText(commandCaption(agent));
    m_command->setCode(agents::AgentSetup::installCommand(agent, executablePath()));
    m_copyButton->setSymbol(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    Q_EMIT stateChanged();
}

// Initialising this constant is what registers the pane, during static initialisation; no function
// here calls for it. The constant has to stay even though nothing reads it in this source file.
const bool kAgentSetupPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::Agents, {&makeAgentSetupPane, true});

} // namespace quillmere::ui::settings
