/*
 * Turns a refresh status and the current instant into one line of footer text, and keeps that line
 * current while the footer is on screen. The free functions build the strings and hold no state;
 * RefreshStatusTexts::of gathers them with the tooltip and the two flags. The widget keeps the
 * latest result in m_texts and picks the wording that fits the label's width. Construction,
 * showing, resizing and the one-second timer all go through refresh(), which asks m_now for the
 * time on each run. Spans of time are seconds held as doubles.
 */
#include "ui/popover/RefreshStatusFooter.h"

#include "base/Clock.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/GlassCardBackground.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::popover {
namespace {

// Age in seconds at which the numbers count as stalled. fullText and RefreshStatusTexts::of both
// compare with it using >=, so the "Not updating" wording and the warning colour start at the same
// moment.
constexpr double kStalled = 900.0;
constexpr double kJustNow = 5.0;
constexpr double kActivityWindow = 90.0;
const QString kDot = QStringLiteral(" \u00B7 ");
const QColor kFooterOrange(255, 149, 0);
const QColor kStatusFooterGreen(52, 199, 89);

const QString kInfoText =
    QStringLiteral("Usage data refreshes automatically. The interval adapts to your usage: "
                   "faster when you're near your limit, slower when you're idle. This keeps "
                   "requests within the provider's rate limits and avoids temporary blocks.");

// Drops the fraction instead of rounding, so a unit never shows its upper limit: 59.9 seconds
// reads "59", not "60". The value must be finite and fit a qint64.
QString wholeNumber(double value)
{
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

QTime localTime(base::Instant instant)
{
    return instant.toDateTime().toLocalTime().time();
}

QString shortTime(base::Instant instant)
{
    return QLocale().toString(localTime(instant), QLocale::ShortFormat);
}

// The locale's time with seconds: its short form with the seconds put back where missing.
QString timeWithSeconds(base::Instant instant)
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    if (!format.contains(u's')) {
        // A short format such as "h:mm AP" becomes "h:mm:ss AP": the last "mm" is at index 2, so
        // the seconds go in at index 4, ahead of the AM/PM mark. A format without "mm" is used
        // unchanged.
        const qsizetype minutes = format.lastIndexOf(QStringLiteral("mm"));
        if (minutes >= 0) {
            format.insert(minutes + 2, QStringLiteral(":ss"));
        }
    }
    return QLocale().toString(localTime(instant), format);
}

// Names the retry time only while it lies ahead; once it has passed, or when none is known, the
// plain phrase remains.
QString rateLimitPhrase(const RefreshStatus& status, base::Instant now)
{
    if (status.retryAt && *status.retryAt > now) {
        return QStringLiteral("Rate limited until ") + shortTime(*status.retryAt);
    }
    return QStringLiteral("Rate limited");
}

// The order of the tests is the priority: signed out, rate limited, no data yet, stalled, just
// updated, then the countdown. Each later branch relies on the earlier ones having returned, so
// from the elapsed time onwards `updated` holds a value.
QString fullText(const RefreshStatus& status, base::Instant now)
{
    const std::optional<base::Instant>& updated = status.lastUpdated;
    if (status.needsReconnect) {
        // The reconnect command appears only when there are no numbers at all; otherwise the line
        // gives their age instead.
        if (!updated) {
            return status.reconnectCommand
                       ? QStringLiteral("Signed out") + kDot + QStringLiteral("Run `") +
                             *status.reconnectCommand + QStringLiteral("` to reconnect")
                       : QStringLiteral("Signed out");
        }
        return QStringLiteral("Signed out") + kDot + QStringLiteral("Numbers from ") +
               refreshAgeText(now - *updated);
    }
    if (status.isRateLimited) {
        const QString phrase = rateLimitPhrase(status, now);
        return updated ? phrase + kDot + QStringLiteral("Updated ") + refreshAgeText(now - *updated)
                       : phrase + kDot + QStringLiteral("No data yet");
    }
    if (!updated) {
        return status.nextRefreshAt
                   ? QStringLiteral("Awaiting first update") + kDot + QStringLiteral("Next in ") +
                         refreshCountdownText(*status.nextRefreshAt - now)
                   : QStringLiteral("Awaiting first update");
    }
    const double elapsed = now - *updated;
    // Tested before the countdown, so a scheduled refresh doesn't hide old numbers: at 900 seconds
    // the line reads "Last updated 15m ago" even if nextRefreshAt is set.
    if (elapsed >= kStalled) {
        return QStringLiteral("Not updating") + kDot + QStringLiteral("Last updated ") +
               refreshAgeText(elapsed);
    }
    if (elapsed < kJustNow) {
        return QStringLiteral("Updated just now");
    }
    if (status.nextRefreshAt) {
        return QStringLiteral("Next refresh in ") +
               refreshCountdownText(*status.nextRefreshAt - now);
    }
    return QStringLiteral("Updated ") + refreshAgeText(elapsed);
}

// A green dot and "Activity".
QWidget* activityBadge(QWidget* parent)
{
    auto* badge = new QWidget(parent);
    badge->setObjectName(QStringLiteral("activityBadge"));
    badge->setToolTip(QStringLiteral("New activity detected since the last update. Fresh "
                                     "numbers will arrive on the next refresh."));
    auto* layout = new QHBoxLayout(badge);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    // A filled circle 5 points across, drawn at twice the density so it stays round.
    QPixmap circle(10, 10);
    // A new QPixmap has undefined contents, so the corners around the circle must be cleared
    // first.
    circle.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and handed to the label.
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kStatusFooterGreen);
        painter.drawEllipse(QRectF(0, 0, 10, 10));
    }
    // Set after drawing, because the ellipse is given in raw pixels. With the ratio already at 2,
    // the painter would work in a 5 by 5 space and cut off most of a 10 by 10 circle.
    circle.setDevicePixelRatio(2.0);
    auto* dot = new QLabel(badge);
    dot->setPixmap(circle);
    layout->addWidget(dot, 0, Qt::AlignVCenter);
    auto* text = new QLabel(QStringLiteral("Activity"), badge);
    text->setFont(kit::caption2Font());
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, kStatusFooterGreen);
    text->setPalette(palette);
    layout->addWidget(text);
    return badge;
}

} // namespace

// Gives only the largest whole unit, cut down: 119 seconds is "1m ago" and 7199 seconds is "1h
// ago".
QString refreshAgeText(double seconds)
{
    if (seconds < 60.0) {
        return wholeNumber(seconds) + QStringLiteral("s ago");
    }
    if (seconds < 3600.0) {
        return wholeNumber(seconds / 60.0) + QStringLiteral("m ago");
    }
    if (seconds < 86400.0) {
        return wholeNumber(seconds / 3600.0) + QStringLiteral("h ago");
    }
    return wholeNumber(seconds / 86400.0) + QStringLiteral("d ago");
}

QString refreshCountdownText(double seconds)
{
    // Negated so that NaN also lands here, along with overdue (negative) times and anything under
    // one second.
    if (!(seconds >= 1.0)) {
        return QStringLiteral("now");
    }
    if (seconds < 60.0) {
        return wholeNumber(seconds) + u's';
    }
    // Cut to whole seconds before splitting: 90.7 becomes 90, giving "1m 30s", while 120 leaves no
    // rest and gives "2m". Minutes aren't grouped into hours, so 3600 is "60m".
    const auto whole = static_cast<qint64>(std::trunc(seconds));
    const qint64 rest = whole % 60;
    const QString minutes = QString::number(whole / 60) + u'm';
    return rest == 0 ? minutes : minutes + u' ' + QString::number(rest) + u's';
}

RefreshStatusTexts RefreshStatusTexts::of(const RefreshStatus& status, base::Instant now)
{
    RefreshStatusTexts texts;
    texts.full = fullText(status, now);
    // The short form exists only when the full text is the rate limit line with a retry time; it
    // drops the part about the last update. The signed-out test matches the priority in fullText.
    if (!status.needsReconnect && status.isRateLimited && status.retryAt && *status.retryAt > now) {
        texts.shortForm = rateLimitPhrase(status, now);
    }
    if (status.lastUpdated) {
        texts.toolTip = QStringLiteral("Last updated at ") + timeWithSeconds(*status.lastUpdated);
    }
    texts.warns = status.needsReconnect || status.isRateLimited ||
                  (status.lastUpdated && now - *status.lastUpdated >= kStalled);
    // The badge needs activity newer than the last update and less than 90 seconds old. With an
    // update at 100 and activity at 130, it shows at 200 (70 seconds) and is gone at 220.
    texts.showsActivity = status.lastActivityAt &&
                          (!status.lastUpdated || *status.lastUpdated < *status.lastActivityAt) &&
                          now - *status.lastActivityAt < kActivityWindow;
    return texts;
}

RefreshStatusFooter::RefreshStatusFooter(RefreshStatus status, std::function<base::Instant()> now,
                                         QWidget* parent)
    : QWidget(parent)
    , m_status(std::move(status))
    , m_now(std::move(now))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("footer"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 10, 6);
    layout->setSpacing(6);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("footerStatus"));
    m_text->setFont(kit::caption2Font());
    // Together with the Ignored policy, this stops a long text from widening the footer: the label
    // takes the width it is given and refresh() fits the text to it.
    m_text->setMinimumWidth(1);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_text, 1);
    layout->addSpacing(4);
    m_activity = activityBadge(this);
    layout->addWidget(m_activity);
    m_info = new system::SymbolButton(QStringLiteral("info.circle"), 12,
                                      system::SymbolTint::Tertiary, this);
    m_info->setObjectName(QStringLiteral("footerInfo"));
    m_info->setFlat(true);
    m_info->setCursor(Qt::PointingHandCursor);
    connect(m_info, &QPushButton::clicked, this, &RefreshStatusFooter::toggleInfo);
    layout->addWidget(m_info);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &RefreshStatusFooter::refresh);
    // Fills the label before the first show; the timer isn't started until showEvent.
    refresh();
}

// The clock is captured by reference and read on every refresh, so it must outlive the footer.
RefreshStatusFooter::RefreshStatusFooter(RefreshStatus status, base::Clock& clock, QWidget* parent)
    : RefreshStatusFooter(
          std::move(status), [&clock] { return clock.now(); }, parent)
{
}

// The wording chosen by refresh() before any cutting, so it can be longer than what the label
// displays.
QString RefreshStatusFooter::shownText() const
{
    return m_shown;
}

bool RefreshStatusFooter::showsActivity() const
{
    return m_texts.showsActivity;
}

bool RefreshStatusFooter::isTicking() const
{
    return m_timer->isActive();
}

bool RefreshStatusFooter::isInfoOpen() const
{
    return m_popup && m_popup->isVisible();
}

void RefreshStatusFooter::toggleInfo()
{
    if (isInfoOpen()) {
        m_popup->hide();
        return;
    }
    // Built on the first opening and reused afterwards. The footer is its parent and so deletes
    // it.
    if (!m_popup) {
        auto* popup = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
        popup->setObjectName(QStringLiteral("footerInfoPopup"));
        popup->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popup);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* text = new QLabel(kInfoText, popup);
        text->setWordWrap(true);
        text->setFont(kit::captionFont());
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, kit::secondaryText(this->palette()));
        text->setPalette(palette);
        layout->addWidget(text);
        popup->setFixedWidth(260);
        m_popup = popup;
    }
    // The placement below uses the popup's width and height, so its size must be settled first.
    m_popup->adjustSize();
    // Under the button, centred on it, and kept on the button's screen.
    const QPoint below = m_info->mapToGlobal(QPoint(m_info->width() / 2, m_info->height()));
    QPoint place(below.x() - m_popup->width() / 2, below.y() + 4);
    if (const QScreen* screen = m_info->screen()) {
        const QRect room = screen->availableGeometry();
        // QRect::right() is the last column inside, hence the + 1. On a screen spanning 0 to 1919
        // the largest left edge is 1920 - 260 = 1660. std::clamp needs its lower bound not to
        // exceed the upper, which holds when the screen is at least as wide as the popup.
        place.setX(std::clamp(place.x(), room.left(), room.right() + 1 - m_popup->width()));
        if (place.y() + m_popup->height() > room.bottom() + 1) {
            // No room below: above the button instead.
            place.setY(m_info->mapToGlobal(QPoint(0, 0)).y() - 4 - m_popup->height());
        }
    }
    m_popup->move(place);
    m_popup->show();
}

void RefreshStatusFooter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brings the text up to date at once, since no ticks ran while the footer was hidden and the
    // first one comes a second later.
    refresh();
    m_timer->start();
}

void RefreshStatusFooter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void RefreshStatusFooter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The choice between full and short text depends on the width, so it is made again here
    // without waiting for a tick.
    refresh();
}

void RefreshStatusFooter::refresh()
{
    m_texts = RefreshStatusTexts::of(m_status, m_now());
    // The full text while it fits, else the short form, else the full text cut at its tail.
    // Before the row is laid out its width means nothing: the full text stands.
    const QFontMetrics metrics(m_text->font());
    const int room = m_text->width();
    const bool laidOut = m_text->isVisible();
    m_shown = m_texts.full;
    if (laidOut && metrics.horizontalAdvance(m_shown) > room && m_texts.shortForm) {
        m_shown = *m_texts.shortForm;
    }
    // A text that fits passes through unchanged; a short form that is still too wide is cut as
    // well. m_shown keeps the uncut wording.
    m_text->setText(laidOut ? metrics.elidedText(m_shown, Qt::ElideRight, room) : m_shown);
    m_text->setToolTip(m_texts.toolTip);
    QPalette palette = m_text->palette();
    QColor colour = kFooterOrange;
    if (!m_texts.warns) {
        colour = this->palette().color(QPalette::WindowText);
        // Replaces the colour's own alpha with 0.42.
        colour.setAlphaF(0.6f * 0.7f);
    }
    palette.setColor(QPalette::WindowText, colour);
    m_text->setPalette(palette);
    m_activity->setVisible(m_texts.showsActivity);
}

void RefreshStatusFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    kit::GlassCardBackground{kit::kCardRadius}.paint(painter, QRectF(rect()), palette(),
                                                     devicePixelRatioF());
}

} // namespace quillmere::ui::popover
