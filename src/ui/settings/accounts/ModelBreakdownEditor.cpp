/*
 * Builds the foldable model list anew from a fixed breakdown and the stored set of hidden models,
 * each time that set changes or the list opens or closes. rebuild() drops the old widgets,
 * compares the new figures with the last ones, and from this decides whether the summary counts
 * and whether the list slides. Cross-fade and slide take their timing from the kit::AnimatedChange
 * in effect during the call. The switches write only to the preferences, whose changed signal
 * brings control back to rebuild().
 */
#include "ui/settings/accounts/ModelBreakdownEditor.h"

#include "core/ModelNames.h"
#include "services/ModelVisibilityPreferences.h"
#include "system/Symbols.h"
#include "ui/kit/AnimatedChange.h"
#include "ui/kit/CrossFade.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SlidingList.h"
#include "ui/settings/SettingsControls.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::settings {

ModelBreakdownEditor::ModelBreakdownEditor(services::ModelVisibilityPreferences& preferences,
                                           core::ToolID tool, QMap<QString, qint64> breakdown,
                                           QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_tool(tool)
    , m_breakdown(std::move(breakdown))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Needs m_layout to exist. The editor isn't visible during construction, so this first build
    // doesn't animate.
    rebuild();
    connect(&m_preferences, &services::ModelVisibilityPreferences::changed, this,
            &ModelBreakdownEditor::rebuild);
}

// Merges the keys of both arguments in a set, so a model found in both gets one row. With a
// breakdown of a: 3 and b: 9 and with a and c excluded, the rows are b 9, a 3 and c 0, provided
// all three have a label.
QList<ModelBreakdownEditor::Row> ModelBreakdownEditor::rows(const QMap<QString, qint64>& breakdown,
                                                            const QSet<QString>& excluded)
{
    QSet<QString> ids(excluded);
    for (auto it = breakdown.begin(); it != breakdown.end(); ++it) {
        ids.insert(it.key());
    }
    QList<Row> list;
    for (const QString& id : ids) {
        // A model without a label gets no row and therefore counts in neither figure of the
        // summary.
        const std::optional<QString> name = core::prettyModelName(id);
        if (name) {
            list.append({id, *name, breakdown.value(id, 0)});
        }
    }
    // QSet iterates in no fixed order, so the sort alone determines the sequence; names decide
    // between equal counts, such as several hidden models at 0.
    std::sort(list.begin(), list.end(), [](const Row& a, const Row& b) {
        if (a.count != b.count) {
            return a.count > b.count;
        }
        return a.name < b.name;
    });
    return list;
}

namespace {

// Counts over the rows instead of subtracting the size of `excluded`, which may hold ids that have
// no row.
qsizetype visibleCount(const QList<ModelBreakdownEditor::Row>& rows, const QSet<QString>& excluded)
{
    return std::count_if(
        rows.begin(), rows.end(),
        [&excluded](const ModelBreakdownEditor::Row& row) { return !excluded.contains(row.id); });
}

QString summaryOf(qsizetype visible, qsizetype total)
{
    if (visible == total) {
        return QString::number(total);
    }
    return QString::number(visible) + QStringLiteral(" of ") + QString::number(total);
}

// Rounds to the nearest whole step and works downwards too: from 7 to 4 at a share of 0.5 it gives
// 7 + lround(-1.5) = 5, as lround() rounds halves away from zero.
qsizetype counted(qsizetype from, qsizetype to, double share)
{
    return from + static_cast<qsizetype>(std::lround(static_cast<double>(to - from) * share));
}

// Moves `list` from shut to open, or back, along `animation`; owned by the list, so a rebuild
// ends it with the list.
void slide(kit::SlidingList& list, const kit::ChangeAnimation& animation, bool opens)
{
    // Puts the list in its starting state before the animation begins, so that the final state
    // doesn't flash up first.
    list.setShare(opens ? 0.0 : 1.0);
    list.setVisible(!opens);
    auto* motion = new QVariantAnimation(&list);
    motion->setObjectName(QStringLiteral("listMotion"));
    motion->setDuration(animation.milliseconds);
    motion->setEasingCurve(animation.curve);
    motion->setStartValue(opens ? 0.0 : 1.0);
    motion->setEndValue(opens ? 1.0 : 0.0);
    QObject::connect(motion, &QVariantAnimation::valueChanged, &list,
                     [&list](const QVariant& value) {
                         list.setShare(value.toDouble());
                         // A hidden widget takes no room in the column, spacing included, so at 0
                         // the list gives up its place entirely.
                         list.setVisible(value.toDouble() > 0.0);
                     });
    // Settles on the exact end state, whatever the last step delivered.
    QObject::connect(motion, &QVariantAnimation::finished, &list, [&list, opens] {
        list.setShare(opens ? 1.0 : 0.0);
        list.setVisible(opens);
    });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

QString ModelBreakdownEditor::summary(const QList<Row>& rows, const QSet<QString>& excluded)
{
    return summaryOf(visibleCount(rows, excluded), rows.size());
}

QString ModelBreakdownEditor::countText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 msg") : QString::number(count) + QStringLiteral(" msgs");
}

// Has no animation of its own: rebuild() animates only if the caller has an AnimatedChange in
// scope, as the label's click handler does.
void ModelBreakdownEditor::setExpanded(bool expanded)
{
    if (m_expanded == expanded) {
        return;
    }
    m_expanded = expanded;
    rebuild();
}

QString ModelBreakdownEditor::summaryText() const
{
    return m_summary;
}

// isHidden() looks at the list itself and not at its parents, so the height is also reported while
// the window isn't shown.
int ModelBreakdownEditor::listHeight() const
{
    return m_list && !m_list->isHidden() ? m_list->height() : 0;
}

// Recognises a running count by the animation object under the label, which spares a flag that
// would have to be reset.
bool ModelBreakdownEditor::isCounting() const
{
    return m_summaryLabel && m_summaryLabel->findChild<kit::SpringAnimation*>() != nullptr;
}

void ModelBreakdownEditor::countSummary(QLabel& label, qsizetype fromVisible, qsizetype fromTotal,
                                        qsizetype visible, qsizetype total)
{
    // The label was created with the new summary, so it is first set back to the old figures.
    label.setText(summaryOf(fromVisible, fromTotal));
    // Owned by the label, so a rebuild ends it with the label.
    kit::startCount(
        kCountSpring, label,
        [&label, fromVisible, fromTotal, visible, total](double share) {
            // Keeps the figures between old and new even if the spring delivers a share outside 0
            // to 1. Halfway from "5 of 7" to "6 of 9" the text is "6 of 8".
            share = std::clamp(share, 0.0, 1.0);
            label.setText(
                summaryOf(counted(fromVisible, visible, share), counted(fromTotal, total, share)));
        },
        [&label, text = summaryOf(visible, total)] { label.setText(text); });
}

// The order of steps matters: the cross-fade starts while the old content is still in place, then
// the old widgets and the pointers to them go, and the last figures are copied before m_visible
// and m_total take the new ones.
void ModelBreakdownEditor::rebuild()
{
    // Only a change made with an animation blends in; new choices show at once.
    const kit::ChangeAnimation* animation = kit::AnimatedChange::current();
    // While the editor is hidden or motion is reduced, there is no cross-fade, no count and no
    // slide.
    const bool moves = isVisible() && !settingsReduceMotion(*this);
    if (animation && moves) {
        kit::crossFade(*this, animation->milliseconds, animation->curve);
    }
    if (m_content) {
        // A rebuild can start inside a signal of one of these widgets, such as a switch's
        // toggled(), so the sender must outlive the call.
        m_content->hide();
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
    }
    // These point into the old content. Clearing them here also covers the early return for an
    // empty list, after which the accessors must not hand out widgets awaiting deletion.
    m_switches.clear();
    m_showAll = nullptr;
    m_summaryLabel = nullptr;
    m_list = nullptr;
    // Opening or closing with an animation slides the list from the label's bottom edge; a
    // closing list keeps its rows until it has gone.
    const bool slides = animation && moves && m_expanded != m_builtExpanded;
    m_builtExpanded = m_expanded;
    const QSet<QString> excluded = m_preferences.excludedModels(m_tool);
    const QList<Row> list = rows(m_breakdown, excluded);
    m_summary = list.isEmpty() ? QString() : summary(list, excluded);
    const qsizetype visible = visibleCount(list, excluded);
    // Counts only when the total changes, and never from or to an empty list. Hiding one of 7
    // models that have messages turns "7" into "6 of 7" at once. The total can change although the
    // breakdown is fixed, because a model without messages has a row only while it is hidden.
    const bool counts = moves && m_total > 0 && !list.isEmpty() && list.size() != m_total;
    const qsizetype shownVisible = m_visible;
    const qsizetype shownTotal = m_total;
    m_visible = visible;
    m_total = list.size();
    // Without models the editor holds nothing and takes no room.
    if (list.isEmpty()) {
        return;
    }
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = new QPushButton(m_content);
    label->setObjectName(QStringLiteral("disclosure"));
    label->setFlat(true);
    label->setCursor(Qt::PointingHandCursor);
    auto* labelLine = new QHBoxLayout(label);
    labelLine->setContentsMargins(0, 2, 0, 2);
    auto* chevron = new system::SymbolView(m_expanded ? QStringLiteral("chevron.down")
                                                      : QStringLiteral("chevron.right"),
                                           10, system::SymbolTint::Secondary, label);
    labelLine->addWidget(chevron);
    auto* title = new SettingsLabel(QStringLiteral("Models in token breakdown"), 13, QFont::Normal,
                                    1.0, label);
    title->setWordWrap(false);
    labelLine->addWidget(title, 1);
    auto* count = new SettingsLabel(m_summary, 11, QFont::Normal, 0.6, label);
    count->setObjectName(QStringLiteral("summary"));
    count->setWordWrap(false);
    labelLine->addWidget(count);
    m_summaryLabel = count;
    if (counts) {
        countSummary(*count, shownVisible, shownTotal, visible, list.size());
    }
    // Chevron and texts cover the button; letting the mouse through them makes a click anywhere on
    // the line reach it.
    for (QWidget* child : label->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A push button derives its size from its own text and icon, both empty here, and not from a
    // layout inside it.
    label->setMinimumHeight(labelLine->sizeHint().height());
    connect(label, &QPushButton::clicked, this, [this] {
        // Has to stay in scope during setExpanded(), so that rebuild() finds it through
        // AnimatedChange::current().
        const kit::AnimatedChange animated({kExpandMilliseconds, kit::easeInOut()});
        setExpanded(!m_expanded);
    });
    column->addWidget(label);
    if (m_expanded || slides) {
        auto* sliding = new kit::SlidingList(m_content);
        m_list = sliding;
        auto* rowsColumn = new QVBoxLayout(sliding->content());
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(6);
        for (const Row& row : list) {
            auto* line = new QWidget(sliding->content());
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(16, 0, 0, 0);
            lineLayout->setSpacing(6);
            auto* name = new SettingsLabel(row.name, 12, QFont::Normal, 1.0, line);
            name->setWordWrap(false);
            lineLayout->addWidget(name, 1);
            lineLayout->addSpacing(8);
            // Digits in cells keep the counts lined up from row to row. Faint as the other
            // tertiary texts, through an opacity so that it follows the window's look.
            QLabel* messages = kit::tabularTextLabel(countText(row.count), settingsFont(10), line);
            messages->setObjectName(QStringLiteral("messages"));
            auto* faint = new QGraphicsOpacityEffect(messages);
            faint->setOpacity(0.4);
            messages->setGraphicsEffect(faint);
            lineLayout->addWidget(messages);
            auto* toggle = new SettingsSwitch(line);
            toggle->setAccessibleName(row.name);
            // Set before the signal is connected, so building a row doesn't write to the
            // preferences.
            toggle->setChecked(!excluded.contains(row.id));
            connect(toggle, &SettingsSwitch::toggled, this,
                    [this, id = row.id](bool on) { m_preferences.setExcluded(!on, id, m_tool); });
            lineLayout->addWidget(toggle);
            // A closing list still has rows, but switches() and showAllButton() already report the
            // shut state.
            if (m_expanded) {
                m_switches.append(toggle);
            }
            rowsColumn->addWidget(line);
        }
        if (!excluded.isEmpty()) {
            auto* showAll = new QPushButton(QStringLiteral("Show all models"), sliding->content());
            connect(showAll, &QPushButton::clicked, this,
                    [this] { m_preferences.showAllModels(m_tool); });
            rowsColumn->addWidget(showAll, 0, Qt::AlignLeft);
            if (m_expanded) {
                m_showAll = showAll;
            }
        }
        column->addWidget(sliding);
        if (slides) {
            slide(*sliding, *animation, m_expanded);
        } else {
            sliding->setShare(1.0);
        }
    }
    m_layout->addWidget(m_content);
}

} // namespace quillmere::ui::settings
