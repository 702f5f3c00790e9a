/*
 * Builds the account rows of the order editor, for accounts of this computer and for ones other
 * computers report, and turns clicks and drags on them into preference changes and callbacks. Both
 * constructors lay out their opening through one helper, then add a detail line and an eye button.
 * A click on the tag button builds a label editor and hands it to the shared rename state, which
 * cancels the one before it. On a local row a left press stores a start point, moves report it
 * with the current point, and the release ends the drag.
 */
#include "ui/settings/accounts/AccountManagementRow.h"

#include "accounts/AccountPreferences.h"
#include "model/AppViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/AccountLabelChip.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/accounts/AccountLabelEditor.h"
#include "ui/settings/accounts/AccountRowParts.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <memory>

namespace quillmere::ui::settings {

namespace {

// The chip, the tag button and the two text lines every account row of the order editor opens
// with; the caller adds the eye button.
QVBoxLayout* accountRowOpening(QHBoxLayout* layout, QWidget* row, kit::AccountLabelChip* chip,
                               system::SymbolButton* tag, const QString& title)
{
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(8);
    chip->setPadding(6, 2);
    layout->addWidget(chip);
    layout->addWidget(tag);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    auto* titleLabel = new kit::ElidedLabel(title, Qt::ElideMiddle, row);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setFont(settingsFont(12));
    // The title must stay the first item of these lines: the row of a primary account takes it out
    // again by index 0.
    lines->addWidget(titleLabel);
    // The stretch gives the text column the spare width, which pushes the eye button the caller
    // adds later to the right edge.
    layout->addLayout(lines, 1);
    layout->addSpacing(4);
    return lines;
}

} // namespace

void AccountRenameState::open(const QString& accountID, AccountLabelEditor* editor, QWidget& anchor)
{
    // Cancelling comes before the new ID is stored, so that a `closed` sent during the cancel
    // clears the old ID and not the new one. The QPointer is null once the earlier editor has been
    // deleted.
    if (m_editor) {
        m_editor->cancel();
    }
    m_accountID = accountID;
    m_editor = editor;
    // The comparison keeps a late `closed` from an earlier editor from clearing the ID of the one
    // that replaced it. With `this` as context, the connection also ends with the rename state.
    connect(editor, &AccountLabelEditor::closed, this, [this, editor] {
        if (m_editor == editor) {
            m_accountID.reset();
        }
    });
    // Shown last, when the ID and the handler are already in place for an editor that closes at
    // once.
    editor->popUp(anchor);
}

AccountManagementRow::AccountManagementRow(app::AppViewModel& model, accounts::AppAccount account,
                                           AccountRenameState& rename, bool isDragging,
                                           std::function<void()> onVisibilityChange,
                                           QWidget* parent)
    : AccountRowSurface(parent)
    , m_model(model)
    , m_account(std::move(account))
    , m_rename(rename)
    , m_onVisibilityChange(std::move(onVisibilityChange))
{
    // place() in the base class keeps the current height, so this value holds wherever the row is
    // moved.
    setFixedHeight(34);
    // A row built in the middle of a drag starts with the dragged look.
    setDragged(isDragging);
    const accounts::AccountPreferences& preferences = m_model.accountPreferences();
    auto* layout = new QHBoxLayout(this);
    m_tagButton = AccountRowParts::symbolButton(QStringLiteral("tag"), 11, 18,
                                                AccountRowParts::kRenameTooltip, this);
    connect(m_tagButton, &QPushButton::clicked, this, &AccountManagementRow::openLabelEditor);
    QVBoxLayout* lines = accountRowOpening(
        layout, this,
        new kit::AccountLabelChip(preferences.shortLabel(m_account), m_account.kind,
                                  preferences.tagColor(m_account.id), this),
        m_tagButton, preferences.accountTitle(m_account));
    if (m_account.isPrimary) {
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(4);
        // takeAt() hands over the layout item but not its widget: the unique_ptr frees the item,
        // while the title stays a child of the row and moves into the new line.
        const std::unique_ptr<QLayoutItem> item(lines->takeAt(0));
        QWidget* title = item->widget();
        // With the stretch at the end of the line, the title takes the width it asks for and
        // "Primary" sits right beside it, yet it can still shrink when the row is narrow.
        title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        titleLine->addWidget(title);
        auto* primary = new SettingsLabel(QStringLiteral("Primary"), 10, QFont::Normal, 0.6, this);
        primary->setObjectName(QStringLiteral("primaryMark"));
        primary->setWordWrap(false);
        titleLine->addWidget(primary);
        titleLine->addStretch(1);
        lines->addLayout(titleLine);
    }
    // Added after the title line, since the order of adding is the order from top to bottom.
    lines->addWidget(AccountRowParts::detailLine(detailText(m_account), 10, false, this));
    m_eyeButton = AccountRowParts::eyeButton(preferences.hidden().contains(m_account.id), this);
    connect(m_eyeButton, &QPushButton::clicked, this, &AccountManagementRow::toggleHidden);
    layout->addWidget(m_eyeButton);
}

QString AccountManagementRow::detailText(const accounts::AppAccount& account)
{
    if (account.kind == accounts::AccountKind::Cursor) {
        return account.signInDetail();
    }
    // cleanPath() drops a trailing slash, after which fileName() would be empty:
    // "/home/me/.claude/" becomes "/home/me/.claude" and gives "~/.claude". Parent folders are
    // left out of the text.
    return QStringLiteral("~/") + QFileInfo(QDir::cleanPath(account.configDir)).fileName();
}

void AccountManagementRow::openLabelEditor()
{
    const accounts::AccountPreferences& preferences = m_model.accountPreferences();
    // The window is the parent, not the row, so deleting the row does not delete an open editor
    // with it.
    auto* editor = new AccountLabelEditor(m_model,
                                          {m_account.id, preferences.accountTitle(m_account),
                                           preferences.shortLabel(m_account), false},
                                          window());
    m_rename.open(m_account.id, editor, *m_tagButton);
}

void AccountManagementRow::toggleHidden()
{
    accounts::AccountPreferences& preferences = m_model.accountPreferences();
    // Stored before the callback runs, so the callback reads the new state. The callback may be
    // empty, and calling an empty std::function throws.
    preferences.setHidden(!preferences.hidden().contains(m_account.id), m_account.id);
    if (m_onVisibilityChange) {
        m_onVisibilityChange();
    }
}

// Maps a point to the parent's space, which stays still while the row itself moves under the
// pointer. With the row at y 68, a press at local y 10 gives 78; once the row is at 102, the same
// pointer position is local -24 and still gives 78.
QPointF AccountManagementRow::listPoint(const QPointF& local) const
{
    return parentWidget() ? QPointF(mapToParent(local.toPoint())) : local;
}

void AccountManagementRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressPoint = listPoint(event->position());
        // Accepting the press makes this row receive the moves and the release that follow, even
        // outside its bounds.
        event->accept();
        return;
    }
    AccountRowSurface::mousePressEvent(event);
}

void AccountManagementRow::mouseMoveEvent(QMouseEvent* event)
{
    // There is no minimum distance here: the first move after a left press already reports a drag.
    if (m_pressPoint && onDragChanged) {
        onDragChanged(*m_pressPoint, listPoint(event->position()));
    }
}

void AccountManagementRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A press released without a move also arrives here, so the handler must cope with an end that
    // had no change before it. The press point is cleared first, so the handler runs with no press
    // pending.
    if (m_pressPoint && onDragEnded) {
        m_pressPoint.reset();
        onDragEnded();
        return;
    }
    m_pressPoint.reset();
    AccountRowSurface::mouseReleaseEvent(event);
}

RemoteAccountManagementRow::RemoteAccountManagementRow(app::AppViewModel& model,
                                                       sync::OtherMacAccounts::Account account,
                                                       AccountRenameState& rename, QWidget* parent)
    : AccountRowSurface(parent)
    , m_model(model)
    , m_account(std::move(account))
    , m_rename(rename)
{
    setFixedHeight(34);
    const accounts::AccountPreferences& preferences = m_model.accountPreferences();
    setToolTip(m_account.macName +
               QStringLiteral(" checks this account and shares its numbers through the sync "
                              "folder. This computer never signs in to it."));
    auto* layout = new QHBoxLayout(this);
    m_tagButton = AccountRowParts::symbolButton(QStringLiteral("tag"), 11, 18,
                                                AccountRowParts::kRenameTooltip, this);
    connect(m_tagButton, &QPushButton::clicked, this, &RemoteAccountManagementRow::openLabelEditor);
    QVBoxLayout* lines =
        accountRowOpening(layout, this,
                          new kit::AccountLabelChip(m_model.otherMacAccountLabel(m_account),
                                                    chipKind(m_account.tool.toolID),
                                                    preferences.tagColor(m_account.id), this),
                          m_tagButton, m_model.otherMacAccountTitle(m_account));
    // Here the second line is a small computer symbol followed by the origin text, which takes the
    // remaining width through its stretch of 1.
    auto* origin = new QHBoxLayout;
    origin->setSpacing(3);
    auto* computer = new system::SymbolView(QStringLiteral("desktopcomputer"), 8,
                                            system::SymbolTint::Secondary, this);
    origin->addWidget(computer);
    origin->addWidget(AccountRowParts::detailLine(QStringLiteral("From ") + m_account.macName +
                                                      QStringLiteral(", read only"),
                                                  10, false, this),
                      1);
    lines->addLayout(origin);
    m_eyeButton = AccountRowParts::eyeButton(preferences.hidden().contains(m_account.id), this);
    connect(m_eyeButton, &QPushButton::clicked, this, &RemoteAccountManagementRow::toggleHidden);
    layout->addWidget(m_eyeButton);
}

accounts::AccountKind RemoteAccountManagementRow::chipKind(const QString& toolRaw)
{
    // An identifier that accountKindFromRaw() does not know yields no value; the fallback still
    // gives the chip a kind to draw.
    const std::optional<accounts::AccountKind> kind = accounts::accountKindFromRaw(toolRaw);
    return kind.value_or(accounts::AccountKind::Claude);
}

void RemoteAccountManagementRow::openLabelEditor()
{
    // Title and label come from the model's lookups for other computers' accounts, and the final
    // `true` selects the remote rules in the editor.
    auto* editor = new AccountLabelEditor(m_model,
                                          {m_account.id, m_model.otherMacAccountTitle(m_account),
                                           m_model.otherMacAccountLabel(m_account), true},
                                          window());
    m_rename.open(m_account.id, editor, *m_tagButton);
}

void RemoteAccountManagementRow::toggleHidden()
{
    accounts::AccountPreferences& preferences = m_model.accountPreferences();
    // Uses the same hidden set as local accounts, keyed by account ID; this row has no callback to
    // run afterwards.
    preferences.setHidden(!preferences.hidden().contains(m_account.id), m_account.id);
}

} // namespace quillmere::ui::settings
