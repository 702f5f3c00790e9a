#include "ui/settings/providers/SessionCredentialField.h"

#include "base/Detached.h"
#include "system/DesktopServices.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

using SessionStatus = providers::keys::APIKeyStore::Status;
namespace Parts = ProviderPaneParts;

template <typename Work>
void startSessionWork(SessionCredentialField* field, Work work)
{
    QPointer<SessionCredentialField> self(field);
    base::startDetached([self, work]() -> QCoro::Task<> {
        if (self) {
            co_await work(*self);
        }
    });
}

// A state's symbol and text: a green seal when fine, an orange triangle for a problem.
QWidget* connectedSymbolLabel(const SessionCredentialField::Label& label, QWidget* parent)
{
    return Parts::symbolLabel(label.problem ? QStringLiteral("exclamationmark.triangle.fill")
                                            : QStringLiteral("checkmark.seal.fill"),
                              label.text, label.problem ? Parts::orange() : Parts::green(), parent);
}

} // namespace

SessionCredentialField::SessionCredentialField(Config config, system::DesktopServices& desktop,
                                               QWidget* parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_desktop(desktop)
    , m_openUrl(m_config.openUrl)
{
    setObjectName(QStringLiteral("sessionCredentialField"));
    m_layout = Parts::column(*this, 6);
    if (!m_config.intro.isEmpty()) {
        m_layout->addWidget(Parts::caption(m_config.intro, true, this));
    }
    m_editor = new QWidget(this);
    QVBoxLayout* editor = Parts::column(*m_editor, 6);
    m_instructions = Parts::caption(m_config.instructions, true, m_editor);
    editor->addWidget(m_instructions);
    QPushButton* open = Parts::button(m_config.openTitle, m_editor);
    connect(open, &QPushButton::clicked, this, [this] {
        // A page that fails to open names its own trouble through the desktop; the paste
        // editor stays usable either way.
        const base::Status opened = m_desktop.openUrl(m_openUrl);
        Q_UNUSED(opened);
    });
    editor->addWidget(open, 0, Qt::AlignLeft);
    auto* row = new QWidget(m_editor);
    QHBoxLayout* rowLayout = Parts::row(*row, 6);
    m_paste = Parts::entry(m_config.placeholder, true, true, row);
    m_save = Parts::button(QStringLiteral("Save"), row);
    m_cancel = Parts::button(QStringLiteral("Cancel"), row);
    rowLayout->addWidget(m_paste, 1);
    rowLayout->addWidget(m_save);
    rowLayout->addWidget(m_cancel);
    editor->addWidget(row);
    if (!m_config.footnote.isEmpty()) {
        auto* footnote = new SettingsLabel(m_config.footnote, 10, QFont::Normal, 0.4, m_editor);
        footnote->setWordWrap(true);
        editor->addWidget(footnote);
    }
    m_layout->addWidget(m_editor);
    m_error = Parts::coloredCaption(QString(), Parts::red(), this);
    m_notice = Parts::coloredCaption(QString(), Parts::orange(), this);
    m_layout->addWidget(m_error);
    m_layout->addWidget(m_notice);

    connect(m_paste, &QLineEdit::textChanged, this,
            [this] { m_save->setEnabled(!m_busy && !m_paste->text().trimmed().isEmpty()); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        startSessionWork(this, [](SessionCredentialField& field) { return field.save(); });
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    m_status = m_config.store.status();
    rebuild();
}

bool SessionCredentialField::showsEditor() const
{
    return m_editing || (m_status == SessionStatus::notSet && !m_local);
}

bool SessionCredentialField::showsLocalSession() const
{
    return !showsEditor() && m_status == SessionStatus::notSet;
}

void SessionCredentialField::setLocalSession(const std::optional<Label>& local,
                                             const QString& instructions)
{
    m_local = local;
    m_instructions->setText(local ? instructions : m_config.instructions);
    rebuild();
}

QString SessionCredentialField::connectedText() const
{
    if (showsEditor()) {
        return {};
    }
    return showsLocalSession() ? m_local->text : m_config.connectedLabel(m_status).text;
}

QCoro::Task<> SessionCredentialField::save()
{
    const QString pasted = m_paste->text().trimmed();
    if (pasted.isEmpty() || m_busy) {
        co_return;
    }
    const std::optional<QString> value =
        m_config.normalize ? m_config.normalize(pasted) : std::optional<QString>(pasted);
    if (!value) {
        m_errorText = m_config.refusal; // the paste stays for the user to correct
        rebuild();
        co_return;
    }
    QPointer<SessionCredentialField> self(this);
    m_busy = true;
    rebuild();
    const QString account = m_config.store.account;
    const QString stored = *value;
    const bool saved = co_await providers::keys::APIKeyStore::save(stored, account);
    if (!self) {
        co_return;
    }
    m_busy = false;
    if (!saved) {
        m_errorText = kSaveFailed;
        rebuild();
        co_return;
    }
    m_noticeText = m_config.notice ? m_config.notice(stored) : std::nullopt;
    m_paste->clear();
    m_editing = false;
    m_errorText.reset();
    m_status = m_config.store.status();
    rebuild();
    if (m_config.onChange) {
        m_config.onChange();
    }
}

QCoro::Task<> SessionCredentialField::remove()
{
    if (m_busy) {
        co_return;
    }
    QPointer<SessionCredentialField> self(this);
    m_busy = true;
    rebuild();
    const QString account = m_config.store.account;
    const bool removed = co_await providers::keys::APIKeyStore::remove(account);
    if (!self) {
        co_return;
    }
    m_busy = false;
    if (!removed) {
        m_errorText = kRemoveFailed;
        rebuild();
        co_return;
    }
    m_status = m_config.store.status();
    m_errorText.reset();
    m_noticeText.reset();
    rebuild();
    if (m_config.onChange) {
        m_config.onChange();
    }
}

void SessionCredentialField::edit()
{
    m_editing = true;
    rebuild();
}

void SessionCredentialField::cancel()
{
    m_editing = false;
    m_paste->clear();
    m_errorText.reset();
    m_noticeText.reset();
    rebuild();
}

void SessionCredentialField::rebuild()
{
    if (m_connected) {
        m_connected->hide();
        m_layout->removeWidget(m_connected);
        m_connected->deleteLater();
        m_connected = nullptr;
    }
    if (showsLocalSession()) {
        m_connected = new QWidget(this);
        QHBoxLayout* row = Parts::row(*m_connected, 8);
        row->addWidget(connectedSymbolLabel(*m_local, m_connected), 1);
        QPushButton* other = Parts::button(QStringLiteral("Use another session"), m_connected);
        connect(other, &QPushButton::clicked, this, [this] { edit(); });
        row->addWidget(other);
        m_layout->insertWidget(m_config.intro.isEmpty() ? 0 : 1, m_connected);
    } else if (!showsEditor()) {
        m_connected = new QWidget(this);
        QHBoxLayout* row = Parts::row(*m_connected, 8);
        const Label label = m_config.connectedLabel(m_status);
        row->addWidget(connectedSymbolLabel(label, m_connected), 1);
        QPushButton* change =
            Parts::button(m_status == SessionStatus::fromEnvironment ? QStringLiteral("Override")
                                                                     : QStringLiteral("Replace"),
                          m_connected);
        connect(change, &QPushButton::clicked, this, [this] { edit(); });
        row->addWidget(change);
        if (m_status == SessionStatus::saved || m_status == SessionStatus::overrideActive) {
            QPushButton* removeButton =
                Parts::destructiveButton(QStringLiteral("Remove"), m_connected);
            removeButton->setEnabled(!m_busy);
            connect(removeButton, &QPushButton::clicked, this, [this] {
                startSessionWork(this,
                                 [](SessionCredentialField& field) { return field.remove(); });
            });
            row->addWidget(removeButton);
        }
        m_layout->insertWidget(m_config.intro.isEmpty() ? 0 : 1, m_connected);
    }
    m_editor->setVisible(showsEditor());
    m_cancel->setVisible(m_status != SessionStatus::notSet || m_local.has_value());
    m_save->setEnabled(!m_busy && !m_paste->text().trimmed().isEmpty());
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    m_notice->setText(m_noticeText.value_or(QString()));
    m_notice->setVisible(m_noticeText.has_value());
}

} // namespace quillmere::ui::settings
