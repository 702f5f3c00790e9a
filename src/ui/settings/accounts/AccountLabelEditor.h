#pragma once

#include "accounts/AccountPreferences.h"
#include "accounts/AccountTagColor.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <optional>

class QLineEdit;
class QPushButton;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::ui::kit {
class AccountTagColorPicker;
}

namespace quillmere::ui::settings {

class SettingsLabel;

// The typing and checking rules of an account's short label and display name.
namespace AccountLabelRules {

// What the label field holds after an edit: upper-cased, then cut to 4 characters ("abß" gives
// "ABSS": upper-casing may lengthen the text before the cut).
QString labelDraft(const QString& typed);
// What the name field holds after an edit: its first 24 characters.
QString nameDraft(const QString& typed);
// The sentence for a refused label; none for a valid one.
std::optional<QString> refusal(const accounts::ShortLabelCheck& check);
// The check of an account on another computer: characters only, then, when the label changes,
// the labels in use (compared upper-cased). None when it may be saved.
std::optional<QString> remoteRefusal(const QString& draft, const QString& current,
                                     const QStringList& labelsInUse);
// The labels an account of another computer may not take: every account of this computer's
// label, then the labels of the other computers' Claude and Codex accounts but `accountID`'s.
QStringList remoteLabelsInUse(const app::AppViewModel& model, const QString& accountID);

} // namespace AccountLabelRules

// The small form in which the user names an account, gives it a short label and a tag colour.
// It opens as a popup by an account row's tag button with drafts read from the preferences,
// keeps its edits until Save, and closes on Save, Reset to default, Cancel or a click outside.
// Main thread; deletes itself once closed; the model outlives it.
class AccountLabelEditor : public QFrame {
    Q_OBJECT

public:
    // Whose choices are edited: an account of this computer (checked against every account and
    // followed by a widget publish) or one another computer reports.
    struct Subject {
        QString accountID;
        QString title;
        QString currentLabel;
        bool remote = false;
    };

    AccountLabelEditor(app::AppViewModel& model, Subject subject, QWidget* parent = nullptr);

    QString draftName() const;
    QString draftLabel() const;
    std::optional<accounts::AccountTagColor> draftTag() const { return m_draftTag; }
    std::optional<QString> validationError() const { return m_validationError; }
    void setDraftName(const QString& name);
    void setDraftLabel(const QString& label);
    void setDraftTag(std::optional<accounts::AccountTagColor> tag);

    bool canSave() const;
    bool canReset() const;
    // Stores the drafts and closes; a refused label stays open with its sentence. Returns
    // whether it stored.
    bool save();
    // Clears the custom label (the name and colour drafts are dropped) and closes.
    void resetToDefault();
    void cancel();

    // Shows the editor as a popup above `anchor` (below it when there is no room).
    void popUp(QWidget& anchor);

Q_SIGNALS:
    // Once, however the editor closed.
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshState();
    void finish();

    app::AppViewModel& m_model;
    const Subject m_subject;
    QLineEdit* m_name = nullptr;                    // child
    QLineEdit* m_label = nullptr;                   // child
    kit::AccountTagColorPicker* m_picker = nullptr; // child
    SettingsLabel* m_error = nullptr;               // child
    QPushButton* m_reset = nullptr;                 // child
    QPushButton* m_save = nullptr;                  // child
    std::optional<accounts::AccountTagColor> m_draftTag;
    std::optional<QString> m_validationError;
    bool m_finished = false;
};

} // namespace quillmere::ui::settings
