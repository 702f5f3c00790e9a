/*
 * Shows one of up to three usage views in a card, with a tab control once two or more of them have
 * data. The card does not keep the chosen tab itself: selectedTab() derives it each time from the
 * available data and the stored preference. A click only writes that preference; the change signal
 * then leads to rebuild(), which discards the body and builds header and content anew. A moved
 * provider accent takes the same route. The static functions decide on tabs, titles and tips from
 * their arguments alone.
 */
#include "ui/forecast/UsualCard.h"

#include "base/Preferences.h"
#include "ui/forecast/ForecastCardPieces.h"
#include "ui/forecast/PastWeeksRow.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/forecast/SessionUsualChart.h"
#include "ui/forecast/UsualChartPieces.h"
#include "ui/forecast/WeekVsUsualChart.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/kit/ProviderAccentFollow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillmere::ui::forecast {

namespace model = quillmere::forecast;

namespace {

constexpr int kChartHeight = 60;

QString tabLabel(UsualCard::Tab tab)
{
    switch (tab) {
    case UsualCard::Tab::Pace:
        return QStringLiteral("Pace");
    case UsualCard::Tab::Week:
        return QStringLiteral("Week");
    case UsualCard::Tab::FiveHour:
        return QStringLiteral("5hr");
    }
    return QString();
}

QString tabAccessibleName(UsualCard::Tab tab)
{
    // Screen readers get the words in full, where the visible label is shortened to "5hr".
    return tab == UsualCard::Tab::FiveHour ? QStringLiteral("5 hour window") : tabLabel(tab);
}

// Declared ahead because TabButton installs it, while its definition needs TabButtonAccessible,
// which in turn needs TabButton.
QAccessibleInterface* tabButtonAccessible(const QString& className, QObject* object);

// One segment of the tab control: the label on a tinted capsule when selected.
class TabButton : public QAbstractButton {
public:
    TabButton(const QString& text, bool selected, const QColor& tint, QWidget* parent)
        : QAbstractButton(parent)
        , m_selected(selected)
        , m_tint(tint)
    {
        // The static initialiser runs once per process, so the factory is installed with the first
        // tab button and not again for later ones.
        static const bool readOutAsTabs = (QAccessible::installFactory(&tabButtonAccessible), true);
        Q_UNUSED(readOutAsTabs);
        setText(text);
        setFont(systemFont(9, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        // The font has to be set before this line, as the width is measured with it. The 12 extra
        // pixels leave 6 on either side of the text.
        const int width = fontMetrics().horizontalAdvance(text) + 12;
        setFixedSize(width, 14);
    }

    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            painter.fillPath(capsule, withAlpha(m_tint, 0.16));
        }
        painter.setFont(font());
        painter.setPen(m_selected ? m_tint : kit::secondaryText(palette()));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_selected;
    QColor m_tint;
};

// A tab reads out as a button, the chosen one as selected (a checkable button would read out as
// a check box).
class TabButtonAccessible : public QAccessibleWidget {
public:
    explicit TabButtonAccessible(TabButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        // Starts from the usual widget state, so that focus and visibility are still reported, and
        // adds the selection to it.
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<const TabButton*>(widget())->isSelected();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction()) {
            // click() emits the same signal as a mouse click, so assistive tools switch tabs by
            // the same path. The casts here rely on the factory creating this interface for
            // nothing but a TabButton.
            static_cast<TabButton*>(widget())->click();
        }
    }
};

QAccessibleInterface* tabButtonAccessible(const QString&, QObject* object)
{
    // Qt offers objects of other classes to this factory as well; null passes them on to the next
    // one. The class name would not do as a test, because TabButton has no Q_OBJECT and reports
    // its base class's name.
    auto* button = dynamic_cast<TabButton*>(object);
    return button ? new TabButtonAccessible(button) : nullptr;
}

// The capsule the tab buttons sit on.
class TabTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        QPainterPath capsule;
        // The tabs sit 2 px in; the capsule half a pixel in, so 1.5 of it shows around them.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        capsule.addRoundedRect(bounds, bounds.height() / 2.0, bounds.height() / 2.0);
        painter.fillPath(capsule, withAlpha(primary, 0.06));
        painter.setPen(QPen(withAlpha(primary, 0.07), 0.5));
        painter.drawPath(capsule);
    }
};

} // namespace

QString UsualCard::toRaw(Tab tab)
{
    // These strings are what the preference stores, so changing one makes choices saved under the
    // old string unrecognisable to tabFromRaw().
    switch (tab) {
    case Tab::Pace:
        return QStringLiteral("pace");
    case Tab::Week:
        return QStringLiteral("week");
    case Tab::FiveHour:
        return QStringLiteral("fiveHour");
    }
    return QString();
}

std::optional<UsualCard::Tab> UsualCard::tabFromRaw(QStringView raw)
{
    // Comparing against toRaw() keeps both directions in step. A new tab has to be added to this
    // list, or its stored value will not be recognised.
    for (const Tab tab : {Tab::Pace, Tab::Week, Tab::FiveHour}) {
        if (raw == toRaw(tab)) {
            return tab;
        }
    }
    return std::nullopt;
}

QList<UsualCard::Tab> UsualCard::availableTabs(const model::UsageVsUsual& usual, bool hasPace)
{
    // The order of appending is the order of the buttons, and selectedTab() relies on it when it
    // falls back to the last entry.
    QList<Tab> tabs;
    if (hasPace) {
        tabs.append(Tab::Pace);
    }
    // Either half is enough for the Week tab: rebuild() leaves out whichever is missing.
    if (usual.week || usual.pastWeeks) {
        tabs.append(Tab::Week);
    }
    if (usual.session) {
        tabs.append(Tab::FiveHour);
    }
    return tabs;
}

UsualCard::Tab UsualCard::selectedTab(const QList<Tab>& available,
                                      const std::optional<QString>& storedRaw)
{
    const std::optional<Tab> stored = storedRaw ? tabFromRaw(*storedRaw) : std::nullopt;
    // A stored tab without data is passed over but not overwritten, so the choice takes effect
    // again once its data is there.
    if (stored && available.contains(*stored)) {
        return *stored;
    }
    // Week is the default, even when there is nothing to show at all. Otherwise the last tab wins:
    // with Pace and FiveHour available that is FiveHour, with Pace alone it is Pace.
    if (available.contains(Tab::Week) || available.isEmpty()) {
        return Tab::Week;
    }
    return available.last();
}

QString UsualCard::title(Tab selected, const model::UsageVsUsual& usual)
{
    switch (selected) {
    case Tab::Pace:
        return QStringLiteral("Pace");
    case Tab::FiveHour:
        return QStringLiteral("5hr vs Usual");
    case Tab::Week:
        break;
    }
    // Without a current week the tab holds nothing but the ended ones, and the title says so.
    return usual.week ? QStringLiteral("Week vs Usual") : QStringLiteral("Past Weeks");
}

QString UsualCard::tabToolTip(Tab tab, const model::UsageVsUsual& usual)
{
    switch (tab) {
    case Tab::Pace:
        return QStringLiteral("How far ahead of an even pace you have been, over time");
    case Tab::Week:
        return QStringLiteral("This week and how the last few ended");
    case Tab::FiveHour:
        break;
    }
    if (usual.session && usual.session->averageWindowPercent) {
        return QStringLiteral("Your 5-hour window by time of day. On average you use ") +
               roundedText(*usual.session->averageWindowPercent) + QStringLiteral("% of one.");
    }
    return QStringLiteral("Your 5-hour window by time of day");
}

UsualCard::UsualCard(model::UsageVsUsual usual, std::optional<Pace> pace, const QColor& accentColor,
                     std::optional<QString> titlePrefix, base::Preferences& preferences,
                     base::Instant now, QWidget* parent)
    : kit::CardPanel(QString(), parent)
    , m_usual(std::move(usual))
    , m_pace(std::move(pace))
    , m_accentColor(accentColor)
    , m_titlePrefix(std::move(titlePrefix))
    , m_preferences(preferences)
    , m_now(now)
{
    setObjectName(QStringLiteral("usualCard"));
    // Only the tab's own key matters here; other preferences leave the card as it is. The card
    // keeps a reference to the preferences, so they have to outlive it.
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kTabKey) {
            rebuild();
        }
    });
    rebuild();
}

QList<UsualCard::Tab> UsualCard::availableTabs() const
{
    return availableTabs(m_usual, m_pace.has_value());
}

UsualCard::Tab UsualCard::selectedTab() const
{
    return selectedTab(availableTabs(), m_preferences.string(kTabKey));
}

void UsualCard::select(Tab tab)
{
    // Compares with the tab on show, not with the stored value, so clicking a tab that is merely
    // the fallback does not save it as a choice. There is no direct rebuild here: the new tab
    // appears through the preference's change signal.
    if (tab != selectedTab()) {
        m_preferences.setString(kTabKey, toRaw(tab));
    }
}

bool UsualCard::event(QEvent* event)
{
    // The base class handles the event first, and its answer is returned whether or not a rebuild
    // follows.
    const bool handled = kit::CardPanel::event(event);
    if (kit::providerAccentMoved(*this, *event, m_drawnAccent,
                                 [this] { return kit::providerAccent(*this); })) {
        rebuild();
    }
    return handled;
}

QColor UsualCard::tabColor() const
{
    // The accent found for this widget takes precedence; the colour given to the constructor is
    // the fallback.
    return kit::providerAccentColor(*this).value_or(m_accentColor);
}

void UsualCard::rebuild()
{
    if (m_body) {
        // A tab button's click may be what led here: let its handler finish first.
        m_body->hide();
        // Deletion waits for the event loop, so the old body is hidden first; otherwise it would
        // show next to the new one until then.
        m_body->deleteLater();
    }
    // Records the accent this body is drawn with; event() hands it over when asking whether the
    // accent has moved.
    m_drawnAccent = kit::providerAccent(*this);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("usualCardBody"));
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    contentLayout()->addWidget(m_body);

    const Tab selected = selectedTab();
    // The header is built before the content because the charts take it as their title and place
    // it themselves. Only the branch without a chart adds it to the column here.
    QWidget* header = headerRow(m_body);
    // Null unless headerRow() added the suffix, which followHover therefore has to check.
    QLabel* vsUsual = header->findChild<QLabel*>(QStringLiteral("vsUsual"));
    // "vs Usual" makes way for the chart's read-out while the pointer is over the plot.
    const auto followHover = [vsUsual](auto* chart, auto signal) {
        if (vsUsual) {
            connect(chart, signal, vsUsual,
                    [vsUsual](bool hovering) { vsUsual->setVisible(!hovering); });
        }
    };
    // The data is tested along with the tab before it is dereferenced. Whatever matches neither
    // branch ends in the Week layout, which copes with both of its parts missing and then shows
    // the header alone.
    if (selected == Tab::Pace && m_pace) {
        column->addWidget(new SessionRateChart(m_pace->history, m_accentColor, m_pace->windowLabel,
                                               header, kChartHeight, m_now, m_body));
        return;
    }
    if (selected == Tab::FiveHour && m_usual.session) {
        auto* chart = new SessionUsualChart(*m_usual.session, header, kChartHeight, m_body);
        followHover(chart, &SessionUsualChart::hoveringChanged);
        column->addWidget(chart);
        return;
    }
    if (m_usual.week) {
        auto* chart = new WeekVsUsualChart(*m_usual.week, header, kChartHeight, m_body);
        followHover(chart, &WeekVsUsualChart::hoveringChanged);
        column->addWidget(chart);
    } else {
        column->addWidget(header);
    }
    if (m_usual.pastWeeks) {
        // The flag tells the row whether the week chart stands above it; without one, the header
        // directly above already reads as its title or tab.
        column->addWidget(new PastWeeksRow(*m_usual.pastWeeks, m_usual.week.has_value(), m_body));
    }
}

QWidget* UsualCard::headerRow(QWidget* parent)
{
    const QColor primary = palette().color(QPalette::WindowText);
    const Tab selected = selectedTab();
    const QList<Tab> tabs = availableTabs();
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("usualHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(symbolLabel(selected == Tab::Pace ? QStringLiteral("waveform.path.ecg")
                                                     : QStringLiteral("arrow.left.arrow.right"),
                               primary, header),
                   0, Qt::AlignVCenter);
    if (m_titlePrefix) {
        kit::ElidedLabel* prefix =
            kit::elidedTextLabel(*m_titlePrefix, kit::caption2Font(QFont::Medium), primary, header);
        prefix->setObjectName(QStringLiteral("titlePrefix"));
        // Shown whole where there is room; the first to give up width where there is not.
        prefix->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(prefix, 0, Qt::AlignVCenter);
    }
    // A single tab offers nothing to switch, so a plain title takes the place of the control.
    if (tabs.size() < 2) {
        QLabel* titleText =
            textLabel(title(selected, m_usual), kit::caption2Font(QFont::Medium), primary, header);
        titleText->setObjectName(QStringLiteral("title"));
        row->addWidget(titleText, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(tabControl(header), 0, Qt::AlignVCenter);
    }
    // The suffix completes the tab labels only when there are exactly two, and never beside a
    // selected Pace, which is not a comparison with the usual.
    if (tabs.size() == 2 && selected != Tab::Pace) {
        QLabel* vsUsual = textLabel(QStringLiteral("vs Usual"), kit::caption2Font(QFont::Medium),
                                    primary, header);
        vsUsual->setObjectName(QStringLiteral("vsUsual"));
        row->addWidget(vsUsual, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* UsualCard::tabControl(QWidget* parent)
{
    const Tab selected = selectedTab();
    auto* track = new TabTrack(parent);
    track->setObjectName(QStringLiteral("tabControl"));
    auto* row = new QHBoxLayout(track);
    // The 2 pixels on each side of the 14-pixel buttons make the track 18 pixels high and leave
    // its capsule visible around the selected one.
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);
    for (const Tab tab : availableTabs()) {
        auto* button = new TabButton(tabLabel(tab), tab == selected, tabColor(), track);
        button->setObjectName(QStringLiteral("tab.") + toRaw(tab));
        button->setToolTip(tabToolTip(tab, m_usual));
        button->setAccessibleName(tabAccessibleName(tab));
        // The click ends in rebuild(), which discards this very button while its signal is still
        // being delivered; the deferred deletion there is what permits that.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { select(tab); });
        row->addWidget(button);
    }
    return track;
}

} // namespace quillmere::ui::forecast
