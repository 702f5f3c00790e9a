/*
 * Offers to switch off the providers the model reports as not set up, then offers to undo that,
 * both through one child row. refresh() chooses the wording and records the offered tools;
 * perform() acts on that record, so a click affects just what was drawn. While m_justHidden holds
 * tools, the row is in its Undo state.
 */
#include "ui/settings/providers/NotSetUpHideRow.h"

#include "core/ProviderVisibility.h"
#include "model/AppViewModel.h"
#include "ui/settings/providers/QuietActionRow.h"

#include <QVBoxLayout>

namespace quillmere::ui::settings {

NotSetUpHideRow::NotSetUpHideRow(app::AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_row(new QuietActionRow(this))
{
    setObjectName(QStringLiteral("notSetUpHideRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    m_row->perform = [this] { perform(); };
    connect(&model, &app::AppViewModel::enabledToolIDsChanged, this, &NotSetUpHideRow::refresh);
    refresh();
}

QString NotSetUpHideRow::text() const
{
    return m_row->text();
}

QString NotSetUpHideRow::action() const
{
    return m_row->action();
}

void NotSetUpHideRow::perform()
{
    // Starts from the current set, so tools switched elsewhere since the hiding keep their state
    // on Undo.
    QSet<core::ToolID> enabled = m_model.enabledToolIDs();
    if (!m_justHidden.isEmpty()) {
        const QList<core::ToolID> hidden = m_justHidden;
        // Emptied before the model is changed, since the change signal can run refresh(), which
        // would show Undo again.
        m_justHidden.clear();
        for (const core::ToolID tool : hidden) {
            enabled.insert(tool);
        }
    } else if (!m_offered.isEmpty()) {
        // Filled before the model changes, so a refresh() caused by the signal already shows Undo.
        m_justHidden = m_offered;
        for (const core::ToolID tool : m_offered) {
            enabled.remove(tool);
        }
    }
    m_model.setEnabledToolIDs(enabled);
    refresh();
}

void NotSetUpHideRow::clearUndo()
{
    m_justHidden.clear();
    refresh();
}

void NotSetUpHideRow::carryTo(QWidget* parent)
{
    // setParent() hides a visible widget, and the flag must be up when that hide event arrives, or
    // hideEvent() would drop the Undo list.
    m_carried = true;
    setParent(parent);
    m_carried = false;
}

void NotSetUpHideRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Coming back later offers again rather than an old Undo.
    if (!m_carried) {
        clearUndo();
    }
}

void NotSetUpHideRow::refresh()
{
    const QString help = QStringLiteral("Hidden providers stay in Settings, Order & Visibility.");
    // Stays empty in the Undo state, where perform() reads m_justHidden instead.
    m_offered.clear();
    if (!m_justHidden.isEmpty()) {
        const qsizetype count = m_justHidden.size();
        m_row->setOffer(count == 1 ? QStringLiteral("1 provider hidden.")
                                   : QString::number(count) + QStringLiteral(" providers hidden."),
                        QStringLiteral("Undo"), help);
        return;
    }
    m_offered = m_model.notSetUpTools();
    if (m_offered.isEmpty()) {
        m_row->setOffer({}, {}, {});
        return;
    }
    QStringList names;
    for (const core::ToolID tool : m_offered) {
        names.append(core::displayName(tool));
    }
    m_row->setOffer(core::visibility::notSetUpSentence(names, QStringLiteral("this computer")),
                    m_offered.size() == 1 ? QStringLiteral("Hide it") : QStringLiteral("Hide them"),
                    QStringLiteral("Removes them from the popover and the pinned window and stops "
                                   "checking them. Bring one back in Settings, Order & "
                                   "Visibility."));
}

} // namespace quillmere::ui::settings
