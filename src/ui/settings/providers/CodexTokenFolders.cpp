/*
 * Shows the token folders as rows and passes additions and removals to the view model without
 * touching the rows itself; they are rebuilt when the view model reports a changed list.
 * rebuildRows fills the widgets, m_rows and m_removers in one pass, so an index means the same
 * folder in all three, with the standard folder at 0. A refused folder leaves its sentence in
 * m_folderError until the alert that shows it finishes.
 */
#include "ui/settings/providers/CodexTokenFolders.h"

#include "base/Paths.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/LookFollow.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/accounts/AccountFolderActions.h"
#include "ui/settings/accounts/AccountRowParts.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

namespace Parts = ProviderPaneParts;

const QString kCodexFolderMessage =
    QStringLiteral("Choose a Codex home, sessions, or archived_sessions folder. For another "
                   "computer, choose a mounted or synced copy of that folder.");

// Qt's own folder dialog (the desktop's may hide dot-folders), hidden entries shown, from home.
std::optional<QString> chooseCodexTokenFolder()
{
    QFileDialog dialog(nullptr, QStringLiteral("Add Token Folder"), base::paths::home());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add Token Folder"));
    // The label beside the dialog's path box carries the instructions, so they stay in view while
    // the user browses.
    dialog.setLabelText(QFileDialog::LookIn, kCodexFolderMessage);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

CodexTokenFolders::CodexTokenFolders(providers::codex::CodexUsageViewModel& codex, QWidget* parent)
    : QWidget(parent)
    , m_codex(codex)
{
    setObjectName(QStringLiteral("codexTokenFolders"));
    folderChooser = &chooseCodexTokenFolder;
    QVBoxLayout* column = Parts::column(*this, 10);
    column->setContentsMargins(0, 1, 0, 1);

    auto* header = new QWidget(this);
    QHBoxLayout* headerRow = Parts::row(*header, 8);
    headerRow->addWidget(
        new SettingsLabel(QStringLiteral("Combined token history"), 13, QFont::Normal, 1.0, header),
        1, Qt::AlignVCenter);
    QPushButton* add = Parts::button(QStringLiteral("Add Folder"), header);
    add->setObjectName(QStringLiteral("addTokenFolder"));
    kit::setSymbolIcon(*add, QStringLiteral("folder.badge.plus"), 14);
    add->setToolTip(
        QStringLiteral("Add a Codex home, sessions, or archived_sessions folder. "
                       "Mounted and synced remote folders are combined automatically."));
    connect(add, &QPushButton::clicked, this, &CodexTokenFolders::addFolder);
    headerRow->addWidget(add, 0, Qt::AlignVCenter);
    column->addWidget(header);
    markSettingsAnchor(*header, QStringLiteral("Combined token history"), 4);

    auto* rows = new QWidget(this);
    m_rowColumn = Parts::column(*rows, 6);
    column->addWidget(rows);

    connect(&codex, &providers::codex::CodexUsageViewModel::additionalSessionDirectoriesChanged,
            this, &CodexTokenFolders::rebuildRows);
    // m_rowColumn has to be set before this first call, which fills it.
    rebuildRows();
}

bool CodexTokenFolders::isDefaultFolderAvailable(const QString& home)
{
    const QDir codexHome(QDir(home).filePath(QStringLiteral(".codex")));
    // One of the two is enough: with only archived_sessions present under .codex the result is
    // still true. Existence alone counts here, whereas an added folder must be a readable
    // directory.
    return QFileInfo::exists(codexHome.filePath(QStringLiteral("sessions"))) ||
           QFileInfo::exists(codexHome.filePath(QStringLiteral("archived_sessions")));
}

bool CodexTokenFolders::isFolderAvailable(const QString& folder)
{
    const QFileInfo info(folder);
    return info.exists() && info.isDir() && info.isReadable();
}

void CodexTokenFolders::addFolder()
{
    // An unset chooser counts as a cancel, so the public member may be left empty.
    const std::optional<QString> chosen = folderChooser ? folderChooser() : std::nullopt;
    if (!chosen || chosen->isEmpty()) {
        return; // cancelled: whatever was shown stays
    }
    // An accepted folder returns no sentence and so clears an earlier one. Its row comes through
    // additionalSessionDirectoriesChanged, not from here.
    m_folderError = m_codex.addSessionFolder(*chosen);
    if (m_folderError) {
        showAlert(*m_folderError);
    }
}

void CodexTokenFolders::pressRemove(int index)
{
    // With two added folders the list has three entries: 0 is the standard folder, whose empty
    // function is ignored, 1 and 2 remove their folders, and -1 or 3 do nothing.
    if (index < 0 || index >= m_removers.size() || !m_removers[index]) {
        return;
    }
    const std::function<void()> remove = m_removers[index]; // the rows go while it runs
    remove();
}

void CodexTokenFolders::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        rebuildRows(); // the path colours follow the light or dark look
    }
}

void CodexTokenFolders::rebuildRows()
{
    // Availability is read only while the rows are built, so a folder that is mounted later keeps
    // its old look until the next rebuild.
    kit::discardLayoutWidgets(*m_rowColumn);
    m_rows.clear();
    m_removers.clear();
    const QString home = base::paths::home();
    const Row standard{QStringLiteral("~/.codex (sessions + archived_sessions)"),
                       isDefaultFolderAvailable(home), false};
    m_rows.append(standard);
    // The empty entry keeps m_removers in step with m_rows; without it pressRemove(1) would act on
    // the second added folder instead of the first.
    m_removers.append(std::function<void()>());
    m_rowColumn->addWidget(folderRow(standard, {}));
    providers::codex::CodexUsageViewModel* codex = &m_codex;
    for (const QString& folder : m_codex.additionalSessionDirectories()) {
        const Row row{AccountFolderActions::homeRelativePath(folder), isFolderAvailable(folder),
                      true};
        // Keeps the folder as the view model lists it, since the row holds only display text, and
        // copies it because the loop variable is gone by the time the button is pressed.
        const auto remove = [codex, folder] { codex->removeSessionFolder(folder); };
        m_rows.append(row);
        m_removers.append(remove);
        m_rowColumn->addWidget(folderRow(row, remove));
    }
}

QWidget* CodexTokenFolders::folderRow(const Row& row, std::function<void()> onRemove)
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("codexTokenFolderRow"));
    QHBoxLayout* layout = Parts::row(*line, 8);
    const QColor color = row.isAvailable ? kit::secondaryText(palette()) : Parts::orange();
    auto* icon =
        new system::SymbolView(row.isAvailable ? QStringLiteral("folder.fill")
                                               : QStringLiteral("folder.badge.questionmark"),
                               14, system::SymbolTint::Secondary, line);
    icon->setColor(color);
    // A box of fixed width around the symbol lets the paths start at the same place whichever of
    // the two symbols is shown.
    auto* iconBox = new QWidget(line);
    iconBox->setFixedWidth(16);
    Parts::row(*iconBox, 0)->addWidget(icon, 0, Qt::AlignCenter);
    layout->addWidget(iconBox, 0, Qt::AlignVCenter);
    kit::ElidedLabel* path = AccountRowParts::detailLine(row.path, 11, true, line);
    kit::setTextStyle(*path, path->font(), color);
    path->setToolTip(row.path);
    layout->addWidget(path, 1, Qt::AlignVCenter);
    // The standard row passes no function and so gets no button. The function moved into the
    // connection is a separate copy from the one in m_removers, so a click and pressRemove do the
    // same work.
    if (onRemove) {
        system::SymbolButton* remove =
            AccountRowParts::symbolButton(QStringLiteral("trash"), 13, 20,
                                          QStringLiteral("Remove this token history folder"), line);
        connect(remove, &QPushButton::clicked, this, std::move(onRemove));
        layout->addWidget(remove, 0, Qt::AlignVCenter);
    }
    return line;
}

void CodexTokenFolders::showAlert(const QString& sentence)
{
    // One alert at a time. hide() does not emit finished, so replacing an alert does not wipe the
    // sentence just stored for the new one.
    if (m_alert) {
        m_alert->hide();
        m_alert->deleteLater();
    }
    auto* alert = new QMessageBox(this);
    m_alert = alert;
    alert->setObjectName(QStringLiteral("codexTokenFolderAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Can't add that folder"));
    alert->setText(QStringLiteral("Can't add that folder"));
    alert->setInformativeText(sentence);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    // Closing deletes the box, which empties the QPointer, so alert() returns null again.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Any way of closing it clears the sentence.
    connect(alert, &QDialog::finished, this, [this] { m_folderError.reset(); });
    // open() returns at once while the alert stays up, so the box lives on the heap and the
    // sentence is cleared from the finished signal rather than after this call.
    alert->open();
}

} // namespace quillmere::ui::settings
