/*
 * Draws one account as a line of chip, title, detail and optional buttons, and redraws that line
 * whenever the account preferences change. The constructor makes the layout once and calls
 * rebuild, which empties it and fills it again from the stored account and the current
 * preferences. The label editor hangs on the row itself and not on the layout, so it is no part of
 * what a redraw discards. Removal is passed on to the owner's callback; nothing here alters the
 * account list.
 */
#include "ui/settings/accounts/MultiAccountRow.h"

#include "accounts/AccountPreferences.h"
#include "model/AppViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/AccountLabelChip.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/accounts/AccountLabelEditor.h"
#include "ui/settings/accounts/AccountRowParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

MultiAccountRow::MultiAccountRow(app::AppViewModel& model, accounts::AppAccount account,
                                 bool interactive, std::function<void()> onRemove, QWidget* parent)
    : AccountRowSurface(parent)
    , m_model(model)
    , m_account(std::move(account))
    , m_interactive(interactive)
    , m_onRemove(std::move(onRemove))
{
    // The layout must exist before the first rebuild, which fetches it through layout() and casts
    // it to QHBoxLayout without creating one.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 7, 8, 7);
    layout->setSpacing(10);
    rebuild();
    connect(&m_model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &MultiAccountRow::rebuild);
}

// The manual check comes first, so a Cursor account whose folder was added by hand gets the folder
// wording and not the sign-out one. Sign-out is left for the other Cursor accounts, and what
// remains gets the untracking text.
QString MultiAccountRow::removeTooltip(const app::AppViewModel& model,
                                       const accounts::AppAccount& account)
{
    if (model.accountPreferences().isManualDirectory(account.configDir, account.kind)) {
        return QStringLiteral("Remove this folder from Quillmere");
    }
    if (account.kind == accounts::AccountKind::Cursor) {
        return QStringLiteral("Sign out of this account and remove it");
    }
    return QStringLiteral("Don't track this folder (you can add it back below)");
}

void MultiAccountRow::openLabelEditor()
{
    // One editor at a time: a second call while it is open does nothing, and a row built without
    // buttons has no anchor to open it at.
    if (m_editor || !m_tagButton) {
        return;
    }
    const accounts::AccountPreferences& preferences = m_model.accountPreferences();
    m_editor = new AccountLabelEditor(m_model,
                                      {m_account.id, preferences.accountTitle(m_account),
                                       preferences.shortLabel(m_account), false},
                                      this);
    m_editor->popUp(*m_tagButton);
}

void MultiAccountRow::rebuild()
{
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    kit::discardLayoutWidgets(*layout);
    // Both pointers are cleared with the old buttons, since the method may return before making
    // new ones and the accessors must then give null.
    m_tagButton = nullptr;
    m_removeButton = nullptr;
    const accounts::AccountPreferences& preferences = m_model.accountPreferences();

    auto* chip = new kit::AccountLabelChip(preferences.shortLabel(m_account), m_account.kind,
                                           preferences.tagColor(m_account.id), this);
    chip->setPadding(7, 3);
    layout->addWidget(chip);

    auto* column = new QWidget(this);
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* title = new kit::ElidedLabel(preferences.accountTitle(m_account), Qt::ElideRight, column);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(settingsFont(12, QFont::Medium));
    // The title gives way first; the badge stays right after it.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleLine->addWidget(title);
    if (m_account.isPrimary) {
        titleLine->addWidget(AccountRowParts::primaryBadge(column));
    }
    titleLine->addStretch(1);
    lines->addLayout(titleLine);
    lines->addWidget(AccountRowParts::detailLine(m_account.signInDetail(), 11, true, column));
    layout->addWidget(column, 1);
    layout->addSpacing(8);

    if (!m_interactive) {
        return;
    }
    m_tagButton = AccountRowParts::symbolButton(QStringLiteral("tag"), 12, 22,
                                                AccountRowParts::kRenameTooltip, this);
    connect(m_tagButton, &QPushButton::clicked, this, &MultiAccountRow::openLabelEditor);
    layout->addWidget(m_tagButton);
    // Testing m_onRemove here lets the click handler call its copy without a check; calling an
    // empty std::function throws.
    if (!m_account.isPrimary && m_onRemove) {
        m_removeButton = AccountRowParts::symbolButton(QStringLiteral("minus.circle"), 12, 22,
                                                       removeTooltip(m_model, m_account), this);
        // The owner's rebuild discards this row with deleteLater, so the click may finish.
        connect(m_removeButton, &QPushButton::clicked, this,
                [onRemove = m_onRemove] { onRemove(); });
        layout->addWidget(m_removeButton);
    }
}

} // namespace quillmere::ui::settings
