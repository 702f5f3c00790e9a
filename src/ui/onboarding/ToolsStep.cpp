/*
 * Shows the tools page in one of two forms inside a scroll area: a grid of tiles to pick from, or
 * a column of cards that review the picks. Changes of mode, picks, sign-in state, enabled tools or
 * readings lead to rebuild(), which looks for the tools again, updates the header and replaces the
 * scroll area's content with new widgets. Tiles and cards are therefore short-lived, and rebuild()
 * carries the scroll position, the focus and the texts on display from the old ones to the new.
 * The model owns the set of enabled tools; the page keeps what was found, what was signed in here
 * and an order fixed at the start. seedPicks() has to run before the first rebuild(), because the
 * grid is laid out from that order.
 */
#include "ui/onboarding/ToolsStep.h"

#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CountingText.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/TabularDigits.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/OnboardingFlowView.h"
#include "ui/onboarding/OnboardingStyle.h"
#include "ui/onboarding/ToolDetailCard.h"
#include "ui/settings/SettingsIcons.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::onboarding {

using core::ToolID;
namespace style = onboardingStyle;

namespace {

constexpr int kColumns = 3;
constexpr int kToggleMilliseconds = 120;
constexpr int kTileHeight = 40;

// One line that shrinks to 80 % of its size before it is cut; with `digitCells`, its digits
// stand in cells of one width (kit::drawTabular draws it so).
QString fittedText(QPainter& painter, QFont font, const QString& text, double width,
                   bool digitCells = false)
{
    // Measures the way the text will be drawn: digits in equal cells are wider or narrower than
    // the font's own, and a plain measure would fit the wrong text.
    const auto textWidth = [&text, digitCells](const QFont& shown) {
        return digitCells ? kit::tabularWidth(shown, text)
                          : QFontMetricsF(shown).horizontalAdvance(text);
    };
    // Shrinks in steps of 5 %, and std::max makes the last step land on the floor. A 12.5 point
    // font goes through about 11.9, 11.3, 10.7 and 10.2 to 10, and stops earlier once the text
    // fits.
    const double smallest = font.pointSizeF() * 0.8;
    while (textWidth(font) > width && font.pointSizeF() > smallest) {
        font.setPointSizeF(std::max(smallest, font.pointSizeF() * 0.95));
    }
    // The painter keeps this font after the return. Callers rely on that: they draw the returned
    // text straight away, and it was cut to the width in this very font.
    painter.setFont(font);
    return digitCells ? kit::tabularElided(font, text, width)
                      : QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

} // namespace

PickTile::PickTile(ToolID tool, bool picked, const std::optional<QString>& note, QWidget* parent)
    : QAbstractButton(parent)
    , m_tool(tool)
    , m_picked(picked)
    , m_note(note)
    , m_shownNote(note.value_or(QString()))
{
    setCursor(Qt::PointingHandCursor);
    // The tick is not Qt's checked state: it is fixed when the tile is built, and a click leads
    // ToolsStep to build a new tile with the other value.
    setCheckable(false);
    const QString name = core::displayName(tool);
    setToolTip(note ? name + QStringLiteral(": ") + *note : name);
    // The name and note are painted by hand and the button has no text of its own, so assistive
    // tools need them here. The tick goes into the description for the same reason.
    setAccessibleName(note ? name + QStringLiteral(", ") + *note : name);
    setAccessibleDescription(picked ? QStringLiteral("selected") : QString());
    // Two lines of text and the padding, never less than the designed 40 points.
    const int height = std::max(kTileHeight, qCeil(QFontMetricsF(style::font(12.5)).height() +
                                                   QFontMetricsF(style::font(10)).height() + 11));
    auto* icon = new settings::ProviderSidebarIcon(tool, 20, this);
    // Without this the icon would take presses meant for the button beneath it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->move(8, (height - 20) / 2);
    setMinimumWidth(10);
    setFixedHeight(height);
}

void PickTile::showNote(const QString& text)
{
    // Called for the steps of a count; a step that leaves the text as it was costs no repaint.
    if (m_shownNote != text) {
        m_shownNote = text;
        update();
    }
}

QSize PickTile::sizeHint() const
{
    return {160, height()};
}

void PickTile::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit in on each side, so the outline lies inside the widget and is not clipped at its
    // edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(style::white(m_picked ? 0.10 : 0.04));
    painter.setPen(m_picked ? QPen(style::accent(), 1) : QPen(style::white(0.07), 0.5));
    painter.drawRoundedRect(frame, 8, 8);

    constexpr double kCheck = 14;
    const QRectF check(width() - 8 - kCheck, (height() - kCheck) / 2, kCheck, kCheck);
    if (m_picked) {
        system::paintSymbol(painter, check, QStringLiteral("checkmark.circle.fill"),
                            style::accent());
    } else {
        system::paintSymbol(painter, check, QStringLiteral("circle"),
                            style::white(style::kSecondary * 0.6));
    }
    // Left margin, icon and gap: the text starts at 35. At a width of 160 the check mark starts at
    // 138, which leaves 138 - 2 - 35 = 101 for the text.
    const double left = 8 + 20 + 7;
    // The minimum width is 10, where the difference is negative; zero keeps the rectangles below
    // valid.
    const double textWidth = std::max(0.0, check.left() - 2 - left);
    const QFont nameFont = style::font(12.5);
    const QFont noteFont = style::font(10, QFont::Medium);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const double noteHeight = QFontMetricsF(noteFont).height();
    // Centres two lines and the gap of 1 between them. The room for the second line is kept when
    // there is no note, so the names in a row of tiles stay level.
    const double top = (height() - nameHeight - 1 - noteHeight) / 2;
    painter.setPen(style::white(0.92));
    const QString name = fittedText(painter, nameFont, core::displayName(m_tool), textWidth);
    painter.drawText(QRectF(left, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     name);
    if (!m_shownNote.isEmpty()) {
        painter.setPen(style::green());
        // A reading counts up: its digits in cells, so it holds still while it counts.
        const QString note = fittedText(painter, noteFont, m_shownNote, textWidth, true);
        kit::drawTabular(painter, QRectF(left, top + nameHeight + 1, textWidth, noteHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, note);
    }
}

ToolsStep::ToolsStep(app::AppViewModel& model, std::optional<QSet<ToolID>>& picked, bool reviewing,
                     const OnboardingEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_picked(picked)
    , m_environment(environment)
    , m_reviewing(reviewing)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 8, 28, 0);
    column->setSpacing(14);
    auto* header = new QVBoxLayout();
    header->setSpacing(6);
    m_title = style::label(QString(), style::font(20, QFont::DemiBold), style::white(0.95), this,
                           false, Qt::AlignCenter);
    m_subtitle = style::label(QString(), style::font(13), style::white(style::kSecondary), this,
                              true, Qt::AlignCenter);
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    column->addWidget(entrance(header, 0, this));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The object name in this sheet must match the one that makeGrid() and makeCards() give their
    // content, or its background is no longer transparent.
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QWidget#onboardingToolsContent"
        " { background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 56); border-radius: 3px;"
        " min-height: 24px; margin: 0 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // A bar that is always there keeps the viewport at one width, so tiles do not change size when
    // the content grows past the page.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(entrance(m_scroll, 1), 1);

    // Qualified because this class has its own connect(), which hides QObject's. Passing the page
    // as context ends the connection when the page is destroyed.
    QObject::connect(&m_model, &app::AppViewModel::enabledToolIDsChanged, this,
                     [this] { rebuild(); });
    // Tiles and cards show the tools' readings, which come in while the page is open.
    // Only a text that changes draws the page again: a rebuild under the pointer would drop a
    // click between its press and release.
    QObject::connect(&m_model, &app::AppViewModel::readingsChanged, this, [this] {
        if (readingTexts() != m_shownReadings) {
            rebuild();
        }
    });
    // Order matters: this fills the frozen order and the first picks, which rebuild() reads.
    seedPicks();
    rebuild();
}

void ToolsStep::setReviewing(bool reviewing)
{
    if (m_reviewing == reviewing) {
        return;
    }
    m_reviewing = reviewing;
    rebuild();
}

ToolSetupStatus ToolsStep::status(ToolID tool) const
{
    // A tool signed in on this page counts as found even if the search does not see it. m_found is
    // as old as the last measureFound(), while the enabled set is read from the model on the spot.
    return toolSetupStatus(m_justConnected.contains(tool) || m_found.contains(tool),
                           m_model.enabledToolIDs().contains(tool));
}

QList<ToolID> ToolsStep::displayOrder() const
{
    QList<QPair<ToolID, ToolSetupStatus>> statuses;
    for (const ToolID tool : core::supportedToolIDs()) {
        statuses.append({tool, status(tool)});
    }
    // Qualified to reach the free function, which the member of the same name hides.
    return onboarding::displayOrder(statuses);
}

std::optional<QString> ToolsStep::note(ToolID tool) const
{
    // No value leaves the tile's second line empty. A Ready tool without a reading yet says
    // "Found", the same as one that is turned off.
    switch (status(tool)) {
    case ToolSetupStatus::FoundOff:
        return QStringLiteral("Found");
    case ToolSetupStatus::NotSetUp:
        return std::nullopt;
    case ToolSetupStatus::Ready:
        break;
    }
    return toolReadingText(tool, m_model).value_or(QStringLiteral("Found"));
}

std::optional<QString> ToolsStep::readingNote(ToolID tool) const
{
    // Only a Ready tile shows the figure that this note qualifies; a reading may exist for other
    // tools too.
    return status(tool) == ToolSetupStatus::Ready ? toolReadingNote(tool, m_model) : std::nullopt;
}

QString ToolsStep::title() const
{
    if (!m_reviewing) {
        return QStringLiteral("Which AI tools do you use?");
    }
    const QList<ToolID> picked = pickedInOrder();
    const bool pending = std::any_of(picked.cbegin(), picked.cend(), [this](ToolID tool) {
        return status(tool) != ToolSetupStatus::Ready;
    });
    return pending ? QStringLiteral("Almost there") : QStringLiteral("You're set up");
}

QString ToolsStep::subtitle() const
{
    if (!m_reviewing) {
        const QList<ToolID>& all = core::supportedToolIDs();
        const bool anyFound = std::any_of(all.cbegin(), all.cend(), [this](ToolID tool) {
            return status(tool) != ToolSetupStatus::NotSetUp;
        });
        return anyFound ? QStringLiteral("Pick every one you use. The ones already working on "
                                         "this computer are ticked.")
                        : QStringLiteral("Pick every one you use and Quillmere sets them up for "
                                         "you.");
    }
    return reviewSubtitle(pendingCount());
}

int ToolsStep::pendingCount() const
{
    const QList<ToolID> picked = pickedInOrder();
    return static_cast<int>(std::count_if(picked.cbegin(), picked.cend(), [this](ToolID tool) {
        return status(tool) != ToolSetupStatus::Ready;
    }));
}

bool ToolsStep::isCounting() const
{
    // The count is held in no member. It is looked up as a child of the subtitle, so whatever
    // replaces it must delete that child, as rebuild() does.
    const auto* count = m_subtitle->findChild<kit::SpringAnimation*>();
    return count && count->state() == QAbstractAnimation::Running;
}

void ToolsStep::countPending(int from, int to)
{
    // rebuild() has just put the new sentence in the label; this returns it to the old number, so
    // the count starts from what the user last saw.
    m_subtitle->setText(reviewSubtitle(from));
    // Owned by the subtitle; a later change ends it and shows its own count.
    kit::startCount(
        kCountSpring, *m_subtitle,
        [this, from, to](double share) {
            // A spring can swing past its end, and the clamp keeps the number between the two
            // counts. From 3 to 1, a share of 0.5 gives 3 - 1 = 2, and 1.1 is taken as 1 and gives
            // 1.
            share = std::clamp(share, 0.0, 1.0);
            m_subtitle->setText(
                reviewSubtitle(from + static_cast<int>(std::lround((to - from) * share))));
        },
        [this, to] { m_subtitle->setText(reviewSubtitle(to)); });
}

QString ToolsStep::reviewSubtitle(int pendingCount)
{
    if (pendingCount == 0) {
        return QStringLiteral("Quillmere is tracking your tools now.");
    }
    if (pendingCount == 1) {
        return QStringLiteral("One tool needs one more step. You can also do it later in "
                              "Settings.");
    }
    return QString::number(pendingCount) +
           QStringLiteral(" tools need one more step each. You can also do them later in "
                          "Settings.");
}

QList<ToolID> ToolsStep::pickedInOrder() const
{
    QList<ToolID> picked;
    // The frozen order keeps cards in place while their tools change status; the live order is
    // used only before one has been frozen. Picks outside the order are left out.
    const QList<ToolID> order = m_frozenOrder.isEmpty() ? displayOrder() : m_frozenOrder;
    for (const ToolID tool : order) {
        if (m_picked && m_picked->contains(tool)) {
            picked.append(tool);
        }
    }
    return picked;
}

void ToolsStep::toggle(ToolID tool)
{
    QSet<ToolID> picks = m_picked.value_or(QSet<ToolID>());
    if (picks.contains(tool)) {
        picks.remove(tool);
    } else {
        picks.insert(tool);
    }
    // Has to be alive while rebuild() runs, which asks for the current change and fades only if
    // there is one.
    const kit::AnimatedChange animated({kToggleMilliseconds, kit::easeOut()});
    // Stored before the rebuild, which draws the tiles from it. The signal comes last, when the
    // page already shows the new picks.
    m_picked = picks;
    rebuild();
    Q_EMIT pickedChanged();
}

QCoro::Task<> ToolsStep::connect(ToolID tool)
{
    // The page may be destroyed while the sign-in is pending. After a co_await no member may be
    // touched until this pointer has been checked.
    QPointer<ToolsStep> self(this);
    m_connecting = tool;
    // Clears the failure of an earlier try, so its message goes as soon as a new try starts.
    m_connectFailed.reset();
    rebuild();
    // A copy in the coroutine's own frame, so the function being awaited does not depend on the
    // page's members staying alive.
    const std::function<QCoro::Task<bool>(ToolID)> signIn = m_environment.signIn;
    const bool signedIn = co_await signIn(tool);
    if (!self) {
        co_return;
    }
    if (!signedIn) {
        // Both fields change before the one rebuild, so the card goes straight from the spinner to
        // the failure hint with its button enabled again.
        m_connectFailed = tool;
        m_connecting.reset();
        rebuild();
        co_return;
    }
    // Recorded before the tool is enabled: a rebuild set off by the change below must already
    // count it as found, or its card would still ask for a sign-in.
    m_justConnected.insert(tool);
    // The set is replaced as a whole, so a copy is extended; a tool that is already on causes no
    // write.
    if (!m_model.enabledToolIDs().contains(tool)) {
        QSet<ToolID> tools = m_model.enabledToolIDs();
        tools.insert(tool);
        m_model.setEnabledToolIDs(tools);
    }
    const bool needsReading =
        tool == ToolID::TypeSafe || tool == ToolID::CommandCode || tool == ToolID::Mistral;
    // For these three tools the first reading is awaited before the sign-in counts as finished, so
    // m_connecting stays set during the refresh.
    if (core::ToolProvider* provider = m_model.provider(tool); needsReading && provider) {
        co_await provider->refresh();
        // The second wait needs its own check: the page may have gone during the refresh.
        if (!self) {
            co_return;
        }
    }
    m_connecting.reset();
    rebuild();
}

void ToolsStep::turnOn(ToolID tool)
{
    // No rebuild() here; the page redraws through the model's enabledToolIDsChanged signal.
    QSet<ToolID> tools = m_model.enabledToolIDs();
    tools.insert(tool);
    m_model.setEnabledToolIDs(tools);
}

void ToolsStep::openSettings(ToolID tool)
{
    m_environment.openSettings(tool);
}

void ToolsStep::measureFound()
{
    const PlaceRoots roots = PlaceRoots::fromEnvironment();
    // Starts from nothing, so a tool removed meanwhile drops out. The loop covers all supported
    // tools, Grok Bot included, which foundTools() would leave out.
    m_found.clear();
    for (const ToolID tool : core::supportedToolIDs()) {
        if (isToolFound(tool, m_model, roots)) {
            m_found.insert(tool);
        }
    }
}

void ToolsStep::seedPicks()
{
    // Comes first because both the order and the ticks below are derived from m_found.
    measureFound();
    // Frozen once, from the statuses at the start: later changes alter a tile's text but do not
    // move it under the pointer.
    if (m_frozenOrder.isEmpty()) {
        m_frozenOrder = displayOrder();
    }
    // Picks that exist are kept, even an empty set: having unticked everything is a choice, and
    // differs from not having been asked yet.
    if (m_picked) {
        return;
    }
    // A tool starts ticked only when it is found and already on: turning a found tool on is
    // the user's choice, never the picker's.
    QSet<ToolID> picks;
    for (const ToolID tool : core::supportedToolIDs()) {
        const bool found = m_justConnected.contains(tool) || m_found.contains(tool);
        if (found && m_model.enabledToolIDs().contains(tool)) {
            picks.insert(tool);
        }
    }
    m_picked = picks;
}

void ToolsStep::rebuild()
{
    // A tool set up meanwhile (in its own program, or in the settings window) counts at once.
    measureFound();
    m_title->setText(title());
    // A changed count of tools still to set up counts to its new number, except under reduced
    // motion or off screen; a count on its way to the same number goes on.
    const std::optional<int> pending =
        m_reviewing ? std::optional<int>(pendingCount()) : std::nullopt;
    // The subtitle is left alone in one case only: the page is reviewing, the number is unchanged
    // and its count is still running. In the other cases the text is set afresh.
    if (!pending || pending != m_shownPending || !isCounting()) {
        // A count that is still running would write over the text set next, so it is deleted
        // first.
        qDeleteAll(m_subtitle->findChildren<kit::SpringAnimation*>());
        m_subtitle->setText(subtitle());
        // Counts only from one review number to another. On entering the review there is no
        // earlier number, as picking mode stores none, and the sentence shows at once.
        if (pending && m_shownPending && *pending != *m_shownPending && moves()) {
            countPending(*m_shownPending, *pending);
        }
    }
    m_shownPending = pending;
    // A pick blends in; a change from elsewhere shows at once. A fade moves nothing, so it stays
    // under reduced motion, as the pages' own fades do.
    if (const kit::ChangeAnimation* animation = kit::AnimatedChange::current()) {
        // Called while the old content is still in place, before it is taken out below.
        kit::crossFade(*this, animation->milliseconds, animation->curve);
    }
    // Read before the content is taken out, because the replacement starts with its own scroll
    // range; it is put back once the new content is in.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // What the tiles or cards draw now, a count on its way included, and where the keyboard is,
    // so the new ones count on from there and keep the focus.
    QHash<ToolID, QString> shown;
    std::optional<ToolID> focused;
    bool focusedButton = false;
    const QWidget* focus = QApplication::focusWidget();
    if (QWidget* old = m_scroll->widget()) {
        for (const PickTile* tile : old->findChildren<PickTile*>()) {
            shown.insert(tile->toolID(), tile->shownNote());
            focused = tile == focus ? std::optional<ToolID>(tile->toolID()) : focused;
        }
        for (const ToolDetailCard* card : old->findChildren<ToolDetailCard*>()) {
            shown.insert(card->state().tool, card->statusLabel()->text());
            // The focus may be on something inside the card, but only its action button can get it
            // back.
            if (focus && card->isAncestorOf(focus)) {
                focused = card->state().tool;
                focusedButton = focus == card->actionButton();
            }
        }
    }
    // The tile or card whose click got us here is still in its signal: let it go later.
    if (QWidget* old = m_scroll->takeWidget()) {
        // takeWidget() hands the old content over, so nobody else deletes it. Its children, the
        // clicked one included, live until control returns to the event loop.
        old->hide();
        old->deleteLater();
    }
    QWidget* content = m_reviewing ? makeCards(shown) : makeGrid(shown);
    // Holds the final texts, not those a count is passing through. The readingsChanged handler
    // compares against them, so a running count does not look like a new reading.
    m_shownReadings = readingTexts();
    // Gives the content its owner; makeGrid() and makeCards() create it without a parent.
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (focused) {
        for (PickTile* tile : content->findChildren<PickTile*>()) {
            if (tile->toolID() == *focused) {
                tile->setFocus();
            }
        }
        for (ToolDetailCard* card : content->findChildren<ToolDetailCard*>()) {
            // The new card may have no button, for example after "Turn On" has made the tool
            // Ready; the focus is then not restored.
            if (card->state().tool == *focused && focusedButton && card->actionButton()) {
                card->actionButton()->setFocus();
            }
        }
    }
}

ToolCardState ToolsStep::cardState(ToolID tool) const
{
    ToolCardState state;
    state.tool = tool;
    state.status = status(tool);
    // Filled in whatever the status; ToolDetailCard uses the two texts only for a Ready tool.
    state.liveText = toolReadingText(tool, m_model);
    state.liveNote = toolReadingNote(tool, m_model);
    state.justConnected = m_justConnected.contains(tool);
    // An empty optional equals no tool, so both flags are false when nothing is pending or failed.
    state.isConnecting = m_connecting == tool;
    state.connectFailed = m_connectFailed == tool;
    state.offline = m_environment.unreachable(tool);
    return state;
}

QStringList ToolsStep::readingTexts() const
{
    // Collects what the current form would draw now: full status lines in the review, where going
    // offline changes the text too, and the short notes in the grid.
    QStringList texts;
    if (m_reviewing) {
        for (const ToolID tool : pickedInOrder()) {
            texts.append(ToolDetailCard::statusLine(cardState(tool)));
        }
    } else {
        for (const ToolID tool : m_frozenOrder) {
            texts.append(note(tool).value_or(QString()));
        }
    }
    return texts;
}

bool ToolsStep::moves() const
{
    // A page not yet shown is not visible, so the rebuild in the constructor starts no counts.
    return isVisible() && !onboardingReducesMotion(*this);
}

QWidget* ToolsStep::makeGrid(const QHash<ToolID, QString>& shown)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("onboardingToolsContent"));
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    int index = 0;
    for (const ToolID tool : m_frozenOrder) {
        auto* tile = new PickTile(tool, m_picked && m_picked->contains(tool), note(tool), content);
        if (const std::optional<QString> left = readingNote(tool)) {
            tile->setToolTip(tile->toolTip() + QStringLiteral(" \u00B7 ") + *left);
        }
        QObject::connect(tile, &PickTile::clicked, this, [this, tool] { toggle(tool); });
        // A changed reading counts to its new figures, except under reduced motion or off
        // screen.
        if (const auto before = shown.constFind(tool); before != shown.cend() && moves()) {
            // The tile is built with its final text; the count starts from what the old tile last
            // showed, which may itself have been halfway through a count.
            kit::countText(*tile, *before, tile->shownNote(), kCountSpring,
                           [tile](const QString& text) { tile->showNote(text); });
        }
        // Fills row by row: index 4 goes to row 1, column 1.
        grid->addWidget(tile, index / kColumns, index % kColumns);
        ++index;
    }
    for (int column = 0; column < kColumns; ++column) {
        // Equal stretch gives the columns equal shares of the width, whatever the length of the
        // names.
        grid->setColumnStretch(column, 1);
    }
    // An empty row below the tiles takes the spare height, so they stay at the top. With 7 tiles
    // rows 0 to 2 are used and row 3 stretches.
    grid->setRowStretch(index / kColumns + 1, 1);
    return content;
}

QWidget* ToolsStep::makeCards(const QHash<ToolID, QString>& shown)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("onboardingToolsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(8);
    for (const ToolID tool : pickedInOrder()) {
        auto* card = new ToolDetailCard(cardState(tool), content);
        // The returned task is dropped: the coroutine starts at once and runs on without it, which
        // is why connect() watches for the page's end itself.
        QObject::connect(card, &ToolDetailCard::connectRequested, this,
                         [this](ToolID which) { connect(which); });
        QObject::connect(card, &ToolDetailCard::turnOnRequested, this,
                         [this](ToolID which) { turnOn(which); });
        QObject::connect(card, &ToolDetailCard::openSettingsRequested, this,
                         [this](ToolID which) { openSettings(which); });
        if (const auto before = shown.constFind(tool); before != shown.cend() && moves()) {
            QLabel* line = card->statusLabel();
            kit::countText(*line, *before, line->text(), kCountSpring,
                           [line](const QString& text) { line->setText(text); });
        }
        column->addWidget(card);
    }
    // Takes the height left over, so a few cards stay at the top and are not spread over the page.
    column->addStretch(1);
    return content;
}

} // namespace quillmere::ui::onboarding
