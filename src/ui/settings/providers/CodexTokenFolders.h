#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quillmere::providers::codex {
class CodexUsageViewModel;
}

namespace quillmere::ui::settings {

// The Codex section's "Combined token history" block: the Codex home's own logs, one row per
// extra folder with its remove button, and "Add Folder", which asks the view model to take a
// chosen folder and shows its refusal in an alert. The list is the view model's; the block
// keeps only the sentence of the last refused folder, while its alert is up. Main thread; the
// view model outlives the block.
class CodexTokenFolders : public QWidget {
    Q_OBJECT

public:
    explicit CodexTokenFolders(providers::codex::CodexUsageViewModel& codex,
                               QWidget* parent = nullptr);

    // Asks for a folder; nullopt when the user cancels. Qt's own dialog by default.
    std::function<std::optional<QString>()> folderChooser;

    // "Add Folder": choose, then hand the folder to the view model.
    void addFolder();
    // The sentence of the refused folder while its alert is up.
    const std::optional<QString>& folderError() const { return m_folderError; }
    // The alert ("Can't add that folder") while it is up.
    QWidget* alert() const { return m_alert; }

    // Whether the Codex home's logs exist: an item at "<home>/.codex/sessions", else at
    // "<home>/.codex/archived_sessions".
    static bool isDefaultFolderAvailable(const QString& home);
    // An existing, readable folder.
    static bool isFolderAvailable(const QString& folder);

    // The rows shown now: path text and whether the folder is there, the default row first.
    struct Row {
        QString path;
        bool isAvailable = false;
        bool isRemovable = false;

        bool operator==(const Row&) const = default;
    };
    QList<Row> rows() const { return m_rows; }
    // Presses the remove button of the row at `index` (an extra folder).
    void pressRemove(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildRows();
    QWidget* folderRow(const Row& row, std::function<void()> onRemove);
    void showAlert(const QString& sentence);

    providers::codex::CodexUsageViewModel& m_codex;
    QVBoxLayout* m_rowColumn = nullptr;
    QList<Row> m_rows;
    QList<std::function<void()>> m_removers; // by row index; empty for the default row
    std::optional<QString> m_folderError;
    QPointer<QWidget> m_alert; // a QMessageBox
};

} // namespace quillmere::ui::settings
