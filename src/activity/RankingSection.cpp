/*
 * Keeps one panel and one column layout for the card's whole life and replaces everything inside
 * that column on each change. The constructor ties four community service signals to rebuild(),
 * which empties the column and lays out header, headline, optional rows and actions from the
 * service's current answers. The refreshing flag lives in the card, not in the button, so it
 * survives a rebuild that lands in the middle of a refresh. Widgets belong to the panel while
 * layouts merely arrange them, which is why clearing has to delete both.
 */
#include "activity/RankingSection.h"

#include "activity/ActivityViewParts.h"
#include "activity/CommunityService.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/LookFollow.h"
#include "ui/kit/TextLabel.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere::ui::popover {
namespace {

using activity::activityFigure;
using activity::activityFont;
using activity::activityLabel;
using activity::TextTone;
using Entry = activity::CommunityService::RankingEntry;

// The service's percentile text wins; without one the rank is written with a hash, so rank 12
// gives "#12". The headline and the smaller rows both go through here and so agree.
QString standing(const Entry& entry)
{
    return entry.percentile.value_or(QStringLiteral("#") + QString::number(entry.rank));
}

// Empties `layout` at every depth: a row's labels belong to the panel, not to the row.
void clearLayout(QLayout& layout)
{
    // takeAt(0) hands over the item and shifts the others down, so the loop ends when the layout
    // is empty.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            clearLayout(*inner);
        }
        // widget() is null for spacers and nested layouts, and deleting null does nothing. It must
        // be asked for before the item goes. For a nested layout the item is the layout itself, so
        // the next line frees it after its contents.
        delete item->widget();
        delete item;
    }
}

// "Up 3 places" after a green upward arrow, or "Down 2 places" after a secondary downward one.
QHBoxLayout* movementLine(qint64 movement, QWidget* panel)
{
    // rebuild() leaves out a movement of zero, so whatever is not positive here is a fall. The
    // count is negated for display: -2 reads "Down 2 places".
    const bool up = movement > 0;
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 2, 0, 0);
    line->setSpacing(4);
    auto* symbol =
        new system::SymbolView(up ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down"), 10,
                               system::SymbolTint::Secondary, panel);
    symbol->setObjectName(QStringLiteral("movementSymbol"));
    QLabel* text = activityLabel(up ? QStringLiteral("Up %1 places").arg(movement)
                                    : QStringLiteral("Down %1 places").arg(-movement),
                                 activityFont(10), TextTone::Secondary, panel);
    text->setObjectName(QStringLiteral("movementText"));
    if (up) {
        const QColor green(52, 199, 89);
        symbol->setColor(green);
        // Green in either look: the secondary colour no longer follows the palette.
        kit::setTextStyle(*text, text->font(), green);
    }
    line->addWidget(symbol);
    line->addWidget(text);
    line->addStretch();
    return line;
}

} // namespace

RankingSection::RankingSection(activity::CommunityService& community, base::Clock& clock,
                               QWidget* parent)
    : QWidget(parent)
    , m_community(community)
    , m_clock(clock)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new activity::ActivityPanel(16, 0.25, this);
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    m_content = column;
    // One slot serves all four signals because rebuild() reads every value afresh. The braced list
    // compiles only while the signals share one member function type; a signal with other
    // arguments needs its own connect.
    for (const auto signal :
         {&activity::CommunityService::stateChanged, &activity::CommunityService::handleChanged,
          &activity::CommunityService::lastSyncChanged,
          &activity::CommunityService::rankingChanged}) {
        connect(&m_community, signal, this, &RankingSection::rebuild);
    }
    // The first build also creates m_refreshButton, which refresh() uses without a null check, so
    // it has to happen before the constructor returns.
    rebuild();
}

// Cuts down to whole units of the largest one that fits, never rounding up: 59.9 gives "59s ago",
// 3599 gives "59m ago" and 90000 gives "1d ago". Days are the largest unit, so thirty days read
// "30d ago".
QString RankingSection::relativeText(double seconds)
{
    // A sync time slightly ahead of the clock gives a negative age, which is shown as "0s ago".
    const double elapsed = std::max(0.0, seconds);
    if (elapsed < 60) {
        return QString::number(static_cast<qint64>(elapsed)) + QStringLiteral("s ago");
    }
    if (elapsed < 3600) {
        return QString::number(static_cast<qint64>(elapsed / 60)) + QStringLiteral("m ago");
    }
    if (elapsed < 86400) {
        return QString::number(static_cast<qint64>(elapsed / 3600)) + QStringLiteral("h ago");
    }
    return QString::number(static_cast<qint64>(elapsed / 86400)) + QStringLiteral("d ago");
}

void RankingSection::refresh()
{
    // Set before control returns to the event loop, so a rebuild in the meantime creates its new
    // button disabled as well.
    m_refreshing = true;
    m_refreshButton->setEnabled(false);
    // The ranking is fetched by the community service; the card only waits one turn.
    QTimer::singleShot(0, this, [this] {
        // The card is the timer's context object, so this does not run once the card is destroyed.
        m_refreshing = false;
        // Goes through the member instead of a captured pointer: a rebuild may have deleted the
        // button that was clicked and put another in its place.
        m_refreshButton->setEnabled(true);
    });
}

// Searches the whole widget tree, labels first and buttons after them, so a button's text follows
// every label's. Empty texts are dropped, as for the refresh button, which is given only an icon
// here. The profile link is returned as its HTML source, not as the words on screen.
QStringList RankingSection::texts() const
{
    QStringList all;
    for (const QLabel* label : findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            all.append(label->text());
        }
    }
    for (const QPushButton* button : findChildren<QPushButton*>()) {
        if (!button->text().isEmpty()) {
            all.append(button->text());
        }
    }
    return all;
}

void RankingSection::rebuild()
{
    // Deletes the old refresh button too, so m_refreshButton dangles until it is assigned again
    // below. Nothing in between may use it.
    clearLayout(*m_content);
    // The column was installed on the panel, so this is the panel; it becomes the parent of each
    // widget made below.
    QWidget* panel = m_content->parentWidget();
    const std::optional<activity::CommunityService::RankingSnapshot> ranking =
        m_community.ranking();

    auto* header = new QHBoxLayout();
    header->addWidget(
        activityLabel(QStringLiteral("COMMUNITY"), activityFont(10), TextTone::Secondary, panel));
    header->addStretch();
    // Before the first sync there is no time to show and the label is left out. The age is worked
    // out now and stays as written until the next rebuild.
    if (const std::optional<base::Instant> synced = m_community.lastSync()) {
        header->addWidget(
            activityLabel(QStringLiteral("Updated ") + relativeText(m_clock.now() - *synced),
                          activityFont(9), TextTone::Tertiary, panel));
    }
    m_refreshButton = new QPushButton(panel);
    m_refreshButton->setFlat(true);
    m_refreshButton->setToolTip(QStringLiteral("Refresh my ranking"));
    kit::setSymbolIcon(
        *m_refreshButton, QStringLiteral("arrow.clockwise"), 14,
        [](const QPalette& surroundings) { return kit::secondaryText(surroundings); });
    // Carries a refresh in progress over to the new button.
    m_refreshButton->setEnabled(!m_refreshing);
    connect(m_refreshButton, &QPushButton::clicked, this, &RankingSection::refresh);
    header->addWidget(m_refreshButton);
    m_content->addLayout(header);

    // The first global entry whose period starts with "m:" becomes the headline, so the service's
    // order decides between several. It stays empty when there is no ranking or no such entry.
    std::optional<Entry> headline;
    if (ranking) {
        for (const Entry& entry : ranking->global) {
            if (entry.period.startsWith(QStringLiteral("m:"))) {
                headline = entry;
                break;
            }
        }
    }
    auto* rank = new QVBoxLayout();
    rank->setSpacing(4);
    if (headline) {
        // A rank sets its digits in cells; a percentile is the service's own words.
        const auto headlineText = headline->percentile ? activityLabel : activityFigure;
        rank->addWidget(headlineText(standing(*headline), activityFont(42, QFont::Bold),
                                     TextTone::Primary, panel));
        // Without a percentile this line completes the large rank above it: "#12" is followed by
        // "of 3400 developers", a dot and the period. A percentile needs no population, so the
        // rank label takes that place.
        const QString detail =
            headline->percentile
                ? headline->rankLabel + QStringLiteral(" \u00B7 ") + headline->periodLabel
                : QStringLiteral("of ") + QString::number(headline->population) +
                      QStringLiteral(" developers \u00B7 ") + headline->periodLabel;
        rank->addWidget(activityLabel(detail, activityFont(12), TextTone::Secondary, panel));
        // An unknown movement and a movement of zero both show no line.
        if (headline->movement && *headline->movement != 0) {
            rank->addLayout(movementLine(*headline->movement, panel));
        }
    } else {
        // Also reached when a ranking exists but holds no "m:" entry.
        rank->addWidget(activityLabel(QStringLiteral("Working out where you stand"),
                                      activityFont(13, QFont::DemiBold), TextTone::Primary, panel));
        QLabel* wait = activityLabel(QStringLiteral("Rankings are rebuilt every few minutes. "
                                                    "Yours will appear shortly after your first "
                                                    "sync."),
                                     activityFont(12), TextTone::Secondary, panel);
        wait->setWordWrap(true);
        rank->addWidget(wait);
    }
    m_content->addLayout(rank);

    // Either part is enough for the section. With neither, no empty layout is added, which would
    // otherwise take up the column's spacing.
    if (ranking && (!ranking->providers.isEmpty() || ranking->country)) {
        auto* rows = new QVBoxLayout();
        rows->setSpacing(5);
        QList<QPair<QString, Entry>> named;
        // mid() copes with a shorter list, so this gives up to four tools; with the country there
        // are at most five rows.
        for (const Entry& entry : ranking->providers.mid(0, 4)) {
            named.append({entry.cohortLabel.value_or(QStringLiteral("Tool")), entry});
        }
        if (ranking->country) {
            named.append({QStringLiteral("Country"), *ranking->country});
        }
        for (const auto& [name, entry] : named) {
            auto* row = new QHBoxLayout();
            row->setSpacing(6);
            row->addWidget(activityLabel(name, activityFont(12), TextTone::Secondary, panel));
            row->addWidget(activityFigure(standing(entry), activityFont(12, QFont::Medium),
                                          TextTone::Primary, panel));
            row->addWidget(activityLabel(QStringLiteral("of ") + QString::number(entry.population),
                                         activityFont(10), TextTone::Tertiary, panel));
            row->addStretch();
            rows->addLayout(row);
        }
        m_content->addLayout(rows);
    }

    auto* actions = new QHBoxLayout();
    actions->setSpacing(14);
    // Shared by the edit and claim buttons. It holds the service and not the card, so opening the
    // page relies on nothing that a rebuild replaces.
    auto openPage = [service = &m_community] {
        base::startDetached(
            [service]() -> QCoro::Task<> { co_await service->openCommunityPage(); });
    };
    const std::optional<QUrl> profile = m_community.profileURL();
    // Both are required: a public state without an address has nothing to link to and falls back
    // to the claim button.
    if (m_community.state() == activity::CommunityState::PublicProfile && profile) {
        // The address goes into a quoted HTML attribute, hence two steps: percent-encoding first,
        // then HTML escaping, which turns "&" between query items into "&amp;" and keeps a quote
        // from ending the attribute.
        auto* view = new QLabel(QStringLiteral("<a href=\"%1\">View my profile</a>")
                                    .arg(profile->toString(QUrl::FullyEncoded).toHtmlEscaped()),
                                panel);
        // Without this the label would only emit linkActivated, which nothing here is connected
        // to.
        view->setOpenExternalLinks(true);
        actions->addWidget(view);
        auto* edit = new QPushButton(QStringLiteral("Edit profile"), panel);
        edit->setFlat(true);
        connect(edit, &QPushButton::clicked, this, openPage);
        actions->addWidget(edit);
    } else {
        auto* claim = new QPushButton(QStringLiteral("Claim my profile"), panel);
        claim->setFlat(true);
        connect(claim, &QPushButton::clicked, this, openPage);
        actions->addWidget(claim);
        const std::optional<QString> base = m_community.baseUrl();
        // Names just the host, without scheme or path, and is left out when no base address is
        // known.
        if (base) {
            actions->addWidget(activityLabel(QStringLiteral("Opens ") + QUrl(*base).host() +
                                                 QStringLiteral(". No sign-in."),
                                             activityFont(9), TextTone::Tertiary, panel));
        }
    }
    actions->addStretch();
    m_content->addLayout(actions);
}

} // namespace quillmere::ui::popover
