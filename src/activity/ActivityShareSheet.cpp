/*
 * Shows a dialog with a preview of the activity card and lets the user copy it, save it or reveal
 * its file. The preview, the copied image and the written files all come from card(), which builds
 * a new card for the chosen subject, so they follow the same rules. A change of subject or look
 * redraws the preview and rewrites the shared file, whose path is kept for the share button. Work
 * that waits runs in detached tasks, which must not count on the dialog still being there.
 */
#include "activity/ActivityShareSheet.h"

#include "activity/ActivityStats.h"
#include "activity/ActivityViewParts.h"
#include "activity/RankingPeriod.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Preferences.h"
#include "system/DesktopServices.h"
#include "ui/kit/LookFollow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace quillmere::activity {
namespace {

// Makes the preview 600 × 336 for a card of 1000 × 560.
constexpr double kPreviewScale = 0.6;
constexpr double kCopiedSeconds = 2.0;

} // namespace

ActivityShareSheet::ActivityShareSheet(QList<ActivityDay> days, system::DesktopServices& desktop,
                                       base::Clock& clock, base::Preferences& preferences,
                                       QWidget* parent, base::Calendar calendar)
    : QDialog(parent)
    , m_days(std::move(days))
    , m_desktop(desktop)
    , m_clock(clock)
    , m_preferences(preferences)
    , m_calendar(std::move(calendar))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Share"));
    setFixedWidth(660);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->addWidget(activityLabel(QStringLiteral("Share"), activityFont(15, QFont::Bold),
                                    TextTone::Primary, this));
    header->addStretch();
    // The segments must stand in the order of the values of Subject, because the chosen index is
    // cast straight to that type and setSubject() casts it back.
    m_picker = new SegmentedPicker(
        {subjectLabel(Subject::Month), subjectLabel(Subject::Year), subjectLabel(Subject::Streak)},
        300, this);
    // Done before the connection, so the first selection cannot reach setSubject() while the
    // widgets below do not exist yet.
    m_picker->setSelectedIndex(0);
    connect(m_picker, &SegmentedPicker::chosen, this,
            [this](int index) { setSubject(static_cast<Subject>(index)); });
    header->addWidget(m_picker);
    column->addLayout(header);

    m_preview = new QLabel(this);
    m_preview->setFixedSize(static_cast<int>(ActivityShareCard::kWidth * kPreviewScale),
                            static_cast<int>(ActivityShareCard::kHeight * kPreviewScale));
    column->addWidget(m_preview);

    QLabel* note = activityLabel(QStringLiteral("Nothing here has been published. The card is "
                                                "made on this computer from your own history."),
                                 activityFont(10), TextTone::Secondary, this);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    m_copyButton = new QPushButton(QStringLiteral("Copy image"), this);
    connect(m_copyButton, &QPushButton::clicked, this, &ActivityShareSheet::copyImage);
    buttons->addWidget(m_copyButton);
    auto* save = new QPushButton(QStringLiteral("Save\u2026"), this);
    connect(save, &QPushButton::clicked, this, &ActivityShareSheet::saveImage);
    buttons->addWidget(save);
    m_shareButton = new QPushButton(QStringLiteral("Share\u2026"), this);
    connect(m_shareButton, &QPushButton::clicked, this, [this] {
        if (m_shareItem) {
            // The task gets the path and a pointer to the services instead of the sheet, so
            // closing the sheet does not take them away from it. The services must live until the
            // task ends.
            const QString path = *m_shareItem;
            system::DesktopServices* services = &m_desktop;
            base::startDetached(
                [services, path]() -> QCoro::Task<> { co_await services->revealFile(path); });
        }
    });
    buttons->addWidget(m_shareButton);
    buttons->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    // Return then closes the sheet when no other button has the focus.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);

    // The card is drawn in the sheet's look: again, and the file shared with it, as that changes.
    ui::kit::followLook(*m_preview, [this](const QPalette& /*surroundings*/) {
        refreshPreview();
        refreshShareItem();
    });
}

QString ActivityShareSheet::subjectLabel(Subject subject)
{
    switch (subject) {
    case Subject::Month:
        return QStringLiteral("This month");
    case Subject::Year:
        return QStringLiteral("This year");
    case Subject::Streak:
        break;
    }
    return QStringLiteral("My activity");
}

ActivityShareCard::Subject ActivityShareSheet::cardSubject(Subject subject, base::Instant now)
{
    using Kind = ActivityShareCard::Subject::Kind;
    switch (subject) {
    case Subject::Month:
        return {Kind::Month, RankingPeriod::monthKey(now)};
    case Subject::Year:
        return {Kind::Year, RankingPeriod::yearKey(RankingPeriod::year(now))};
    case Subject::Streak:
        break;
    }
    return {Kind::Streak, QString()};
}

// The prefix of the period key is cut off: "m:2026-03" gives "quillmere-2026-03" and "y:2026"
// gives "quillmere-2026". The name stays the same within a period, so a rewritten share file
// replaces the one before it.
QString ActivityShareSheet::fileBaseName(Subject subject, base::Instant now)
{
    const QString key = cardSubject(subject, now).periodKey;
    switch (subject) {
    case Subject::Month:
        return QStringLiteral("quillmere-") + QString(key).remove(QStringLiteral("m:"));
    case Subject::Year:
        return QStringLiteral("quillmere-") + QString(key).remove(QStringLiteral("y:"));
    case Subject::Streak:
        break;
    }
    return QStringLiteral("quillmere-activity");
}

QList<ActivityDay> ActivityShareSheet::cardDays(Subject subject, const QList<ActivityDay>& days,
                                                base::Instant now, const base::Calendar& calendar)
{
    if (subject != Subject::Month) {
        return days;
    }
    // The month is one of the ranking calendar's, in UTC: the local days that overlap it, with
    // the day of slack on each side the period statistics use.
    return ActivityStats::daysInPeriod(RankingPeriod::monthKey(now), days, now, calendar);
}

ActivityShareCard ActivityShareSheet::card() const
{
    // One reading of the clock serves the subject, the days and today's key, so they cannot fall
    // on different sides of midnight. An unset week start counts as Sunday.
    const base::Instant now = m_clock.now();
    return ActivityShareCard(
        cardSubject(m_subject, now), cardDays(m_subject, m_days, now, m_calendar),
        m_calendar.dayKey(now),
        m_preferences.boolValue(QStringLiteral("QM.weekStartsOnMonday")).value_or(false),
        m_calendar);
}

void ActivityShareSheet::setSubject(Subject subject)
{
    if (m_subject == subject) {
        return;
    }
    // Stored before the picker is updated: should that raise the chosen signal again, the test
    // above ends the second call. The refreshes come last because card() reads m_subject.
    m_subject = subject;
    m_picker->setSelectedIndex(static_cast<int>(subject));
    refreshPreview();
    refreshShareItem();
}

void ActivityShareSheet::refreshPreview()
{
    const QImage image = card().image(palette());
    if (image.isNull()) {
        m_preview->clear();
        return;
    }
    const double ratio = devicePixelRatioF();
    // The pixmap has the screen's real pixels, 1200 × 672 at a ratio of 2, while the painter goes
    // on in the label's 600 × 336 units. Without the ratio the preview would look blurred on such
    // a screen.
    QPixmap preview(m_preview->size() * ratio);
    preview.setDevicePixelRatio(ratio);
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(QPointF(0, 0), QSizeF(m_preview->size()));
    QPainterPath rounded;
    // The inset of half a unit keeps a border of width 1, which is centred on the path, wholly
    // inside the pixmap.
    rounded.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.setClipPath(rounded);
    painter.drawImage(frame, image);
    // With the clip still on, the outer half of the border would be cut away.
    painter.setClipping(false);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.18F);
    painter.setPen(QPen(border, 1));
    painter.drawPath(rounded);
    // Ends the painting before the pixmap is handed to the label.
    painter.end();
    m_preview->setPixmap(preview);
}

void ActivityShareSheet::refreshShareItem()
{
    // Writes the file at once, not on the click, so that the button shows only while there is a
    // file to reveal. A failed write also clears the former path, which may belong to another
    // subject.
    m_shareItem = card().writeTemporaryPNG(fileBaseName(m_subject, m_clock.now()), palette());
    m_shareButton->setVisible(m_shareItem.has_value());
}

void ActivityShareSheet::setCopied(bool copied)
{
    // The signal goes out only on a real change; a second copy while the label reads "Copied"
    // emits nothing.
    if (m_copied == copied) {
        return;
    }
    m_copied = copied;
    m_copyButton->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy image"));
    Q_EMIT copiedChanged();
}

void ActivityShareSheet::copyImage()
{
    const QImage image = card().image(palette());
    // Without an image the clipboard and the button's text stay as they were.
    if (image.isNull()) {
        return;
    }
    m_desktop.copyImage(image);
    setCopied(true);
    // Every copy schedules its own reset; an earlier one is not cancelled.
    QPointer<ActivityShareSheet> self(this);
    // Taken out of the sheet beforehand, because the task must reach the clock without going
    // through a sheet that may be gone. The clock itself has to outlive the wait.
    base::Clock* clock = &m_clock;
    base::startDetached([self, clock]() -> QCoro::Task<> {
        co_await clock->sleep(kCopiedSeconds);
        // The sheet can be closed and destroyed within the two seconds; the QPointer is then null
        // and nothing is left to reset.
        if (self) {
            self->setCopied(false);
        }
    });
}

void ActivityShareSheet::saveImage()
{
    // Rendered before the panel opens, so the file holds the card as it was at the click, even if
    // the subject or look changes while the user picks a place.
    const QByteArray bytes = card().pngData(palette());
    if (bytes.isEmpty()) {
        return;
    }
    auto* panel = new QFileDialog(this, QStringLiteral("Save"), QString(),
                                  QStringLiteral("PNG image (*.png)"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    // Added when the user types a name without a suffix: "card" becomes "card.png".
    panel->setDefaultSuffix(QStringLiteral("png"));
    panel->selectFile(fileBaseName(m_subject, m_clock.now()) + QStringLiteral(".png"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Emitted only when the user accepts a file, so cancelling writes nothing. The lambda owns a
    // copy of the bytes, as the local variable is gone by then.
    connect(panel, &QFileDialog::fileSelected, this,
            [bytes](const QString& path) { writeImage(path, bytes); });
    // Non-modal: the sheet stays usable while the panel is open.
    panel->setWindowModality(Qt::NonModal);
    panel->show();
}

bool ActivityShareSheet::writeImage(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // The steps run from left to right and stop at the first failure. Only commit() replaces the
    // target, so after a false result an existing file is unchanged.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace quillmere::activity
