#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace quillmere::ui::kit {

// Under a tool's account list in the settings: the folders discovery found but does not count
// as accounts ("NOT TRACKED", each with Track) and the folders that were accounts and are gone
// (each with Remove). Lays out what it is given and reports presses by row id; the container
// rebuilds it from new lists. Main thread.
class AccountFolderStatusRows : public QWidget {
    Q_OBJECT

public:
    struct Untracked {
        QString id;     // the folder's path, handed to track or remove
        QString path;   // as the user reads it
        QString detail; // why the row is there

        bool operator==(const Untracked&) const = default;
    };
    using Action = std::function<void(const QString& id)>;

    AccountFolderStatusRows(QList<Untracked> untracked, QList<Untracked> missing, Action track,
                            Action remove, QWidget* parent = nullptr);

private:
    QWidget* untrackedRow(const Untracked& row);
    QWidget* missingRow(const Untracked& row);

    const Action m_track;
    const Action m_remove;
};

} // namespace quillmere::ui::kit
