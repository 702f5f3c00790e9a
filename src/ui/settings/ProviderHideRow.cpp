/*
 * Offers to hide a provider that is not in use, and then to undo that. setToolID() and perform()
 * change the state, and refresh() derives the statement, the action word and the row's visibility
 * from that state and the model. A tool in m_justHidden takes precedence over the shown tool, so a
 * click means Undo while it is set and Hide otherwise.
 */
#include "ui/settings/ProviderHideRow.h"

#include "core/ProviderVisibility.h"
#include "model/AppViewModel.h"
#include "ui/settings/providers/QuietActionRow.h"

#include <QVBoxLayout>

namespace quillmere::ui::settings {

using core::ToolID;

ProviderHideRow::ProviderHideRow(app::AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_row(new QuietActionRow(this))
{
    setObjectName(QStringLiteral("providerHideRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_row->perform = [this] { perform(); };
    layout->addWidget(m_row);
    refresh();
}

void ProviderHideRow::setToolID(std::optional<ToolID> tool)
{
    // Setting the same tool again does not count as a move, so it cannot use up the Undo line.
    if (tool == m_toolID) {
        return;
    }
    m_toolID = tool;
    // The Undo line survives the host's first move after a hide (away from the hidden tool).
    if (m_landed) {
        m_justHidden.reset();
    } else {
        m_landed = true;
    }
    refresh();
}

void ProviderHideRow::perform()
{
    if (m_justHidden) {
        const ToolID tool = *m_justHidden;
        m_justHidden.reset();
        m_model.setToolEnabled(tool, true);
        if (onUndo) {
            onUndo(tool);
        }
    } else if (!m_action.isEmpty() && m_toolID) {
        // State is set before the model call, so a refresh() reached from that call already shows
        // Undo. With m_landed false, the next tool change keeps the Undo line and the one after
        // drops it.
        m_landed = false;
        m_justHidden = m_toolID;
        m_model.setToolEnabled(*m_toolID, false);
    }
    refresh();
}

void ProviderHideRow::clearUndo()
{
    m_justHidden.reset();
    refresh();
}

void ProviderHideRow::refresh()
{
    QString help;
    m_text.clear();
    m_action.clear();
    if (m_justHidden) {
        m_text = core::displayName(*m_justHidden) + QStringLiteral(" hidden.");
        m_action = QStringLiteral("Undo");
        help = QStringLiteral("Hidden providers stay in Settings, Order & Visibility.");
    } else if (m_toolID && m_model.menuBarVisibleTools().size() >= 2) {
        const std::optional<core::visibility::Provider> state = m_model.visibility(*m_toolID);
        if (state && state->isEnabled && !state->isDetected && !state->isConnected) {
            const QString name = core::displayName(*m_toolID);
            m_text = QStringLiteral("Not using ") + name + QStringLiteral("?");
            m_action = QStringLiteral("Hide it");
            help = QStringLiteral("Removes ") + name +
                   QStringLiteral(" from the tray and this window, and stops checking it. Bring it "
                                  "back in Settings, Order & Visibility.");
        }
    }
    m_row->setOffer(m_text, m_action, help);
    setToolTip(help);
    setVisible(!m_text.isEmpty());
}

} // namespace quillmere::ui::settings
