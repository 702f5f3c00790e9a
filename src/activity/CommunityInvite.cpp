/*
 * Offers the community ranking in two steps: an invitation card, then a modal sheet that carries
 * out the join. The card emits joinRequested or dismissRequested and leaves the response to its
 * owner. The sheet's button starts the join() coroutine, which awaits the service; meanwhile
 * showBusy() keeps the button in step with the service's busy state. The result either closes the
 * sheet as accepted or reveals a failure line and leaves the sheet open for another try.
 */
#include "activity/CommunityInvite.h"

#include "activity/ActivityViewParts.h"
#include "activity/CommunityService.h"
#include "base/Detached.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProgressSpinner.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::activity {
namespace {

constexpr int kJoinSpinnerSide = 14;

QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

// A symbol and a text in one colour, as a label of the sheet reads.
QWidget* symbolHeading(const QString& symbol, const QString& text, const QFont& font,
                       const QColor& color, const QString& name, QWidget* parent)
{
    auto* heading = new QWidget(parent);
    heading->setObjectName(name);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // The symbol takes its size from the font's ascent, so it scales with the text beside it.
    auto* icon = new system::SymbolView(symbol, QFontMetrics(font).ascent(),
                                        system::SymbolTint::Primary, heading);
    icon->setColor(color);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    QLabel* label = activityLabel(text, font, TextTone::Primary, heading);
    QPalette palette = label->palette();
    // QLabel draws its text in WindowText. The label's own palette is copied and changed in this
    // one role, so its other colours stay.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    row->addWidget(wrapped(label), 1);
    return heading;
}

// A heading over a list of items, each after a middle dot.
QWidget* shareList(const QString& symbol, const QString& title, const QColor& color,
                   const QStringList& items, QWidget* parent)
{
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The title doubles as the object name of its heading.
    column->addWidget(
        symbolHeading(symbol, title, activityFont(11, QFont::DemiBold), color, title, list));
    for (const QString& item : items) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        // Top alignment keeps the dot beside the first line when the item wraps.
        row->addWidget(
            activityLabel(QStringLiteral("\u00B7"), activityFont(12), TextTone::Tertiary, list), 0,
            Qt::AlignTop);
        row->addWidget(wrapped(activityLabel(item, activityFont(12), TextTone::Primary, list)), 1);
        column->addLayout(row);
    }
    // The two lists stand side by side and may differ in height; the spare space collects here
    // rather than between the items.
    column->addStretch();
    return list;
}

} // namespace

// The headline is worked out once from `streak`, which is not kept, so a changed streak needs a
// new card.
CommunityInviteCard::CommunityInviteCard(qint64 streak, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ActivityPanel(16, 0.25, this);
    outer->addWidget(panel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(16);
    auto* text = new QVBoxLayout();
    text->setSpacing(5);
    m_headline = activityLabel(CommunityService::inviteHeadline(streak),
                               activityFont(13, QFont::DemiBold), TextTone::Primary, panel);
    text->addWidget(m_headline);
    text->addWidget(wrapped(activityLabel(
        QStringLiteral("See how your activity compares with other Quillmere developers."),
        activityFont(12), TextTone::Secondary, panel)));
    // The stretch gives spare width to the text, while the buttons keep their natural width at the
    // right.
    row->addLayout(text, 1);
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(6);
    auto* join = new QPushButton(QStringLiteral("See my ranking"), panel);
    join->setDefault(true);
    connect(join, &QPushButton::clicked, this, &CommunityInviteCard::joinRequested);
    buttons->addWidget(join, 0, Qt::AlignRight);
    // A link: the caption's size in the accent colour, without a frame.
    auto* notNow = new QPushButton(QStringLiteral("Not now"), panel);
    notNow->setObjectName(QStringLiteral("notNow"));
    notNow->setFlat(true);
    notNow->setCursor(Qt::PointingHandCursor);
    notNow->setFont(activityFont(10));
    QPalette link = notNow->palette();
    // A push button takes its text colour from ButtonText, not from WindowText as the labels do,
    // so the accent goes into that role.
    link.setColor(QPalette::ButtonText, palette().color(QPalette::Highlight));
    notNow->setPalette(link);
    connect(notNow, &QPushButton::clicked, this, &CommunityInviteCard::dismissRequested);
    buttons->addWidget(notNow, 0, Qt::AlignRight);
    row->addLayout(buttons);
}

QString CommunityInviteCard::headline() const
{
    return m_headline->text();
}

CommunityJoinSheet::CommunityJoinSheet(CommunityService& community, QWidget* parent)
    : QDialog(parent)
    , m_community(community)
{
    // Blocks input to the parent window and its ancestors, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Join Quillmere Community"));
    setFixedWidth(620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    // Automatic spacing is off, so each gap in this column comes from an addSpacing() call or from
    // a widget's own margin.
    column->setSpacing(0);
    column->addWidget(activityLabel(QStringLiteral("Join Quillmere Community"),
                                    activityFont(17, QFont::Bold), TextTone::Primary, this));
    column->addSpacing(6);
    column->addWidget(wrapped(activityLabel(
        QStringLiteral("Compare your activity with other developers, and earn achievements "
                       "worth having. You can leave at any time, and leaving deletes "
                       "everything."),
        activityFont(12), TextTone::Secondary, this)));
    column->addSpacing(20);
    auto* lists = new QHBoxLayout();
    lists->setSpacing(22);
    lists->addWidget(shareList(QStringLiteral("arrow.up.circle.fill"),
                               QStringLiteral("Quillmere shares"),
                               palette().color(QPalette::Highlight),
                               {QStringLiteral("How many days you were active"),
                                QStringLiteral("Your current and longest streak"),
                                QStringLiteral("A derived Activity Score"),
                                QStringLiteral("Which week, month or year it counts toward")},
                               this),
                     1);
    lists->addWidget(shareList(QStringLiteral("lock.fill"),
                               QStringLiteral("Quillmere never shares"),
                               ui::kit::secondaryText(palette()),
                               {QStringLiteral("Prompts, replies and conversations"),
                                QStringLiteral("Your code, projects and file paths"),
                                QStringLiteral("Raw provider history and session logs"),
                                QStringLiteral("Tokens, spend and account identities")},
                               this),
                     1);
    column->addLayout(lists);
    column->addSpacing(20);
    m_toggle = new QCheckBox(QStringLiteral("Include me in per-tool rankings"), this);
    m_toggle->setChecked(true);
    column->addWidget(m_toggle);
    column->addSpacing(2);
    column->addWidget(wrapped(activityLabel(
        QStringLiteral("Shares which tools you use, so you can be ranked among Claude or Codex "
                       "developers. Your profile can still keep them private."),
        activityFont(10), TextTone::Secondary, this)));
    column->addSpacing(14);
    column->addWidget(wrapped(activityLabel(
        QStringLiteral("You take part anonymously. A public profile is a separate choice, later."),
        activityFont(10), TextTone::Secondary, this)));
    m_failure =
        symbolHeading(QStringLiteral("exclamationmark.triangle"),
                      QStringLiteral("Could not reach Community. Your activity is "
                                     "untouched; try again in a moment."),
                      activityFont(10), QColor(255, 149, 0), QStringLiteral("failure"), this);
    // The gap above the message belongs to the message widget. A hidden widget takes no room in
    // the layout, so the gap vanishes with it, whereas a separate addSpacing() would leave a hole.
    m_failure->setContentsMargins(0, 10, 0, 0);
    m_failure->hide();
    column->addWidget(m_failure);
    column->addSpacing(18);
    auto* buttons = new QHBoxLayout();
    auto* notNow = new QPushButton(QStringLiteral("Not now"), this);
    connect(notNow, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(notNow);
    buttons->addStretch();
    m_joinButton = new QPushButton(QStringLiteral("Join and see my rank"), this);
    // While the join runs, a small progress indicator stands in the button for its text; the
    // button keeps its width meanwhile.
    m_joinButton->setMinimumWidth(m_joinButton->sizeHint().width());
    m_joinButton->setDefault(true);
    connect(m_joinButton, &QPushButton::clicked, this, [this] {
        // A click handler cannot await, so the coroutine runs detached. The QPointer turns null if
        // the sheet is deleted before the body runs, and then no join is started.
        base::startDetached([self = QPointer<CommunityJoinSheet>(this)]() -> QCoro::Task<> {
            if (self) {
                co_await self->join();
            }
        });
    });
    buttons->addWidget(m_joinButton);
    column->addLayout(buttons);
    connect(&m_community, &CommunityService::busyChanged, this, &CommunityJoinSheet::showBusy);
    // The service may already be busy when the sheet opens, and busyChanged tells nothing about
    // that earlier change, so the first state is read here. The call has to follow the creation of
    // m_joinButton, which showBusy() uses.
    showBusy();
}

bool CommunityJoinSheet::shareProviders() const
{
    return m_toggle->isChecked();
}

void CommunityJoinSheet::setShareProviders(bool share)
{
    m_toggle->setChecked(share);
}

void CommunityJoinSheet::showBusy()
{
    // The state is read from the service rather than tracked here, so a join started elsewhere
    // shows as well. Disabling the button keeps a second join from being started from this sheet,
    // while "Not now" stays enabled.
    const bool busy = m_community.isBusy();
    m_joinButton->setText(busy ? QString() : QStringLiteral("Join and see my rank"));
    if (busy) {
        ui::kit::showSpinnerIcon(*m_joinButton, kJoinSpinnerSide);
    } else {
        ui::kit::hideSpinnerIcon(*m_joinButton);
    }
    m_joinButton->setEnabled(!busy);
}

// Runs one attempt. The checkbox is read before the coroutine suspends, so toggling it later does
// not change the attempt under way. A message from an earlier failure stays visible until the new
// answer arrives.
QCoro::Task<> CommunityJoinSheet::join()
{
    // Taken before the await, because afterwards `this` may point to a deleted sheet and cannot be
    // tested itself. No member may be touched after resuming until this guard has been checked.
    QPointer<CommunityJoinSheet> self(this);
    const bool joined = co_await m_community.join(shareProviders());
    // "Not now" may have closed and deleted the sheet while the join ran; the join still
    // counts in the service.
    if (!self) {
        co_return;
    }
    // Success hides a message left by an earlier attempt; failure shows it and the sheet stays
    // open.
    m_failed = !joined;
    m_failure->setVisible(m_failed);
    if (joined) {
        // Closes the sheet with the Accepted result, which sets a completed join apart from the
        // reject() behind "Not now".
        accept();
    }
}

} // namespace quillmere::activity
