#pragma once

#include "core/ToolID.h"
#include "providers/keys/APICreditBudget.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::settings {

class SettingsLabel;

// The Fireworks pane's optional account slug, kept in "QM.fireworks.accountSlug". A slug from
// FIREWORKS_ACCOUNT_SLUG is only named while none is stored. Main thread; `preferences`
// outlives the field.
class FireworksAccountField : public QWidget {
    Q_OBJECT

public:
    FireworksAccountField(base::Preferences& preferences, std::function<void()> onChange,
                          QWidget* parent = nullptr);

    // Letters, digits, ".", "_" and "-" only; an empty slug is not invalid.
    static bool isValidSlug(const QString& slug);
    // The slug from the environment while none is stored; none otherwise.
    std::optional<QString> environmentSlug() const;

    QLineEdit* slugEntry() const { return m_slug; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* clearButton() const { return m_clear; }
    bool showsInvalid() const;
    QString savedSlug() const { return m_savedSlug; }

    void save();
    void clear();

private:
    void refresh();

    base::Preferences& m_preferences;
    const std::function<void()> m_onChange;
    QString m_savedSlug;
    QWidget* m_environmentRow = nullptr;
    SettingsLabel* m_environment = nullptr;
    QWidget* m_entryBlock = nullptr;
    QLineEdit* m_slug = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_clear = nullptr;
    SettingsLabel* m_invalid = nullptr;
};

// The monthly API credits of the Anthropic API or the OpenAI API and the day they renew, kept
// as an APICreditBudget. Main thread; `preferences` outlives the field.
class APICreditsField : public QWidget {
    Q_OBJECT

public:
    APICreditsField(core::ToolID tool, base::Preferences& preferences,
                    std::function<void()> onChange, QWidget* parent = nullptr);

    // The amount the text gives (none for a blank text) and whether the text is unreadable.
    struct Reading {
        std::optional<double> amount;
        bool invalid = false;
    };
    static Reading readAmount(const QString& text);
    // The stored amount as the field shows it, exactly and without an exponent ("200", "12.5",
    // "999999.99").
    static QString amountText(double amount);

    QLineEdit* amountEntry() const { return m_amount; }
    QComboBox* renewalDay() const { return m_day; }
    QPushButton* saveButton() const { return m_save; }
    bool showsInvalid() const;

    void save();

private:
    void refresh();

    const core::ToolID m_tool;
    base::Preferences& m_preferences;
    const std::function<void()> m_onChange;
    providers::keys::APICreditBudget m_saved;
    QLineEdit* m_amount = nullptr;
    QComboBox* m_day = nullptr;
    QPushButton* m_save = nullptr;
    SettingsLabel* m_invalid = nullptr;
};

} // namespace quillmere::ui::settings
