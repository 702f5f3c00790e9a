/*
 * A popup that edits one account's name, short label and tag color as drafts. Typing runs through
 * the draft setters, which trim it to the allowed length; save() validates the label, stores the
 * drafts and closes, while resetToDefault() drops only the stored custom label. Local and remote
 * accounts share the form but differ in label check, captions and whether the widget snapshot is
 * published. Save, reset, cancel and a click outside all end in finish(), which announces the end
 * once.
 */
#include "ui/settings/accounts/AccountLabelEditor.h"

#include "model/AppViewModel.h"
#include "ui/kit/AccountTagColorPicker.h"
#include "ui/settings/SettingsControls.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::settings {

namespace AccountLabelRules {

// Upper case comes first because it can lengthen the text: "maßx" becomes "MASSX" and is cut to
// "MASS", where cutting first would let five characters through.
QString labelDraft(const QString& typed)
{
    return typed.toUpper().left(4);
}

QString nameDraft(const QString& typed)
{
    return typed.left(24);
}

std::optional<QString> refusal(const accounts::ShortLabelCheck& check)
{
    using Kind = accounts::ShortLabelCheck::Kind;
    switch (check.kind) {
    case Kind::Valid:
        break;
    case Kind::WrongLength:
        return QStringLiteral("Must be 3 or 4 characters.");
    case Kind::NotAlphanumeric:
        return QStringLiteral("Letters and numbers only.");
    case Kind::InUse:
        return check.clashingLabel + QStringLiteral(" is already in use.");
    }
    return std::nullopt;
}

// Checks characters and clashes only; the length is settled by canSave() before save() gets here,
// and an empty draft would pass the character test. Lower case in `draft` doesn't matter, but
// `current` is compared as it stands.
std::optional<QString> remoteRefusal(const QString& draft, const QString& current,
                                     const QStringList& labelsInUse)
{
    const QString label = draft.toUpper();
    const bool alphanumeric = std::all_of(label.begin(), label.end(), [](QChar c) {
        // isLetterOrNumber() alone would accept "É" and the digits of other scripts, so the
        // character is held to ASCII as well.
        return c.unicode() < 128 && c.isLetterOrNumber();
    });
    if (!alphanumeric) {
        return QStringLiteral("Letters and numbers only.");
    }
    // An unchanged label passes before the clash check, so it can be kept even when another
    // account carries the same one.
    if (label == current) {
        return std::nullopt;
    }
    for (const QString& other : labelsInUse) {
        // Both sides are upper-cased: a draft "ab1" clashes with "Ab1" in the list, and the
        // message names "AB1".
        if (other.toUpper() == label) {
            return label + QStringLiteral(" is already in use.");
        }
    }
    return std::nullopt;
}

QStringList remoteLabelsInUse(const app::AppViewModel& model, const QString& accountID)
{
    QStringList labels;
    for (const accounts::AppAccount& account : model.allLocalAccounts()) {
        labels.append(model.accountPreferences().shortLabel(account));
    }
    for (const core::ToolID tool : {core::ToolID::Claude, core::ToolID::Codex}) {
        for (const sync::OtherMacAccounts::Account& other : model.otherMacAccounts(tool)) {
            // The edited account's own label is left out, or it would clash with itself. Local
            // accounts need no such test, as save() passes the id of a remote one.
            if (other.id != accountID) {
                labels.append(model.otherMacAccountLabel(other));
            }
        }
    }
    return labels;
}

} // namespace AccountLabelRules

namespace {

SettingsLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new SettingsLabel(text, 10, QFont::Normal, 0.6, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

AccountLabelEditor::AccountLabelEditor(app::AppViewModel& model, Subject subject, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_model(model)
    , m_subject(std::move(subject))
{
    // finish() closes the popup and so deletes it: it has to be created with new, and its creator
    // must not keep using it after closed().
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(290);
    const accounts::AccountPreferences& preferences = m_model.accountPreferences();
    m_draftTag = preferences.tagColor(m_subject.accountID);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(
        new SettingsLabel(QStringLiteral("Rename ") + m_subject.title, 11, QFont::DemiBold, 1.0));

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(3);
    m_name = new QLineEdit(preferences.displayName(m_subject.accountID).value_or(QString()), this);
    m_name->setPlaceholderText(QStringLiteral("Name, e.g. Team B"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    nameBlock->addWidget(m_name);
    if (!m_subject.remote) {
        nameBlock->addWidget(captionLabel(
            QStringLiteral("Shown in widgets. The short label below is for the tray."), this));
    }
    layout->addLayout(nameBlock);

    auto* labelLine = new QHBoxLayout;
    labelLine->setSpacing(6);
    m_label = new QLineEdit(m_subject.currentLabel, this);
    m_label->setPlaceholderText(QStringLiteral("ABC"));
    m_label->setAccessibleName(QStringLiteral("Short label"));
    m_label->setFixedWidth(70);
    labelLine->addWidget(m_label);
    labelLine->addWidget(captionLabel(QStringLiteral("3–4 chars (A–Z, 0–9), unique"), this), 1);
    layout->addLayout(labelLine);

    auto* colourBlock = new QVBoxLayout;
    colourBlock->setSpacing(4);
    m_picker = new kit::AccountTagColorPicker(m_draftTag, this);
    colourBlock->addWidget(m_picker);
    if (!m_subject.remote) {
        colourBlock->addWidget(captionLabel(
            QStringLiteral("Colors the label in the tray so you can spot this account at a "
                           "glance, and its charts and switches in the popover. Monochrome mode "
                           "leaves the tray uncolored."),
            this));
    }
    layout->addLayout(colourBlock);

    m_error = captionLabel(QString(), this);
    m_error->setColor(QColor(0xFF, 0x95, 0x00));
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("Reset to default"), this);
    m_reset->setFont(settingsFont(11));
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // textEdited fires for typing and not for setText(), so the setters can correct a field
    // without being called again.
    connect(m_name, &QLineEdit::textEdited, this, &AccountLabelEditor::setDraftName);
    connect(m_label, &QLineEdit::textEdited, this, &AccountLabelEditor::setDraftLabel);
    connect(m_picker, &kit::AccountTagColorPicker::selectionChosen, this,
            &AccountLabelEditor::setDraftTag);
    connect(m_reset, &QPushButton::clicked, this, &AccountLabelEditor::resetToDefault);
    connect(cancelButton, &QPushButton::clicked, this, &AccountLabelEditor::cancel);
    connect(m_save, &QPushButton::clicked, this, &AccountLabelEditor::save);
    refreshState();
}

QString AccountLabelEditor::draftName() const
{
    return m_name->text();
}

QString AccountLabelEditor::draftLabel() const
{
    return m_label->text();
}

void AccountLabelEditor::setDraftName(const QString& name)
{
    const QString cut = AccountLabelRules::nameDraft(name);
    // setText() moves the cursor to the end and clears the undo history, so it runs only when the
    // limit of 24 really changed the text.
    if (m_name->text() != cut) {
        m_name->setText(cut);
    }
}

void AccountLabelEditor::setDraftLabel(const QString& label)
{
    const QString draft = AccountLabelRules::labelDraft(label);
    if (m_label->text() != draft) {
        m_label->setText(draft);
    }
    // Any edit of the label takes the last refusal away, changed or not.
    m_validationError.reset();
    refreshState();
}

void AccountLabelEditor::setDraftTag(std::optional<accounts::AccountTagColor> tag)
{
    m_draftTag = tag;
    m_picker->setSelection(tag);
}

bool AccountLabelEditor::canSave() const
{
    // Only the length decides whether Save is enabled; wrong characters and clashes show up as a
    // refusal when saving.
    const qsizetype length = m_label->text().size();
    return length == 3 || length == 4;
}

bool AccountLabelEditor::canReset() const
{
    // Only a stored custom label counts; a custom name or color alone leaves Reset disabled.
    return m_model.accountPreferences().customLabel(m_subject.accountID).has_value();
}

bool AccountLabelEditor::save()
{
    // The Return key calls this without going through the button, so the button's disabled state
    // doesn't cover it.
    if (!canSave()) {
        return false;
    }
    accounts::AccountPreferences& preferences = m_model.accountPreferences();
    const QString& id = m_subject.accountID;
    const QString label = m_label->text();
    if (m_subject.remote) {
        m_validationError = AccountLabelRules::remoteRefusal(
            label, m_subject.currentLabel, AccountLabelRules::remoteLabelsInUse(m_model, id));
    } else {
        m_validationError = AccountLabelRules::refusal(preferences.validateShortLabel(
            label, id, m_model.allLocalAccounts(), m_model.otherMacLabelsInUse(id)));
    }
    // A refused label stops everything before the first write, so name and color aren't stored
    // either and the popup stays open with the message.
    if (m_validationError) {
        refreshState();
        return false;
    }
    // An account that follows its default label keeps following it when the label stays.
    if (label.toUpper() != m_subject.currentLabel) {
        preferences.setCustomLabel(label, id);
    }
    preferences.setDisplayName(m_name->text(), id);
    preferences.setTagColor(m_draftTag, id);
    // Published after the writes above, so that the snapshot can pick up the new values; a remote
    // account skips it.
    if (!m_subject.remote) {
        widgets::publisher::WidgetSnapshotPublisher::shared().publish(true);
    }
    finish();
    return true;
}

void AccountLabelEditor::resetToDefault()
{
    if (!canReset()) {
        return;
    }
    // Name and color keep their stored values, and drafts entered for them are dropped.
    m_model.accountPreferences().setCustomLabel(std::nullopt, m_subject.accountID);
    if (!m_subject.remote) {
        widgets::publisher::WidgetSnapshotPublisher::shared().publish(true);
    }
    finish();
}

void AccountLabelEditor::cancel()
{
    finish();
}

void AccountLabelEditor::popUp(QWidget& anchor)
{
    showPopoverAt(*this, anchor);
    m_label->setFocus();
}

void AccountLabelEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // A QFrame has no default-button handling as a QDialog does, so Return has to be turned into a
    // save here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        return;
    }
    QFrame::keyPressEvent(event);
}

void AccountLabelEditor::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // A click outside closes a popup without asking: that is a Cancel.
    finish();
}

// Has to run after a change of the label text or of m_validationError; the error line takes up
// space only while there is a refusal to show.
void AccountLabelEditor::refreshState()
{
    m_save->setEnabled(canSave());
    m_reset->setEnabled(canReset());
    m_error->setText(m_validationError.value_or(QString()));
    m_error->setVisible(m_validationError.has_value());
}

void AccountLabelEditor::finish()
{
    if (m_finished) {
        return;
    }
    // Set before close(), because hiding the popup runs hideEvent(), which calls finish() again;
    // without the flag closed() would be emitted a second time. After a click outside the order is
    // reversed: hideEvent() comes first and the close() here follows.
    m_finished = true;
    Q_EMIT closed();
    close();
}

} // namespace quillmere::ui::settings
