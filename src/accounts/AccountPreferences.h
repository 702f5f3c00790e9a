#pragma once

#include "accounts/AccountTagColor.h"
#include "accounts/AppAccount.h"
#include "accounts/FlyoutCard.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::accounts {

// The outcome of checking a proposed short label.
struct ShortLabelCheck {
    enum class Kind { Valid, WrongLength, NotAlphanumeric, InUse };
    Kind kind = Kind::Valid;
    QString clashingLabel; // set for InUse

    bool operator==(const ShortLabelCheck&) const = default;
};

// The outcome of checking a folder the user wants to add as an account.
struct AccountFolderCheck {
    enum class Kind { Ok, NotAFolder, AlreadyAnAccount, NameClash };
    Kind kind = Kind::Ok;
    QString clashingDetail; // the clashing account's sign-in detail, for NameClash

    bool operator==(const AccountFolderCheck&) const = default;
};

// The user's choices about single accounts (labels, names, colours, hidden accounts, order,
// usage-pool membership) and the folder lists discovery builds accounts from. Loaded once from
// the "QM.accounts." preferences; every change is written back at once. Folder paths are kept
// cleaned (no "." or ".." steps, no trailing slash). Main thread only.
class AccountPreferences : public QObject {
    Q_OBJECT

public:
    // `store` must outlive this object.
    explicit AccountPreferences(base::Preferences& store, QObject* parent = nullptr);

    // The process-wide instance over base::Preferences::shared(), made on first use.
    static AccountPreferences& shared();

    std::optional<QString> customLabel(const QString& accountID) const;
    std::optional<QString> displayName(const QString& accountID) const;
    // nullopt when unset or when the stored raw value is no colour.
    std::optional<AccountTagColor> tagColor(const QString& accountID) const;
    // The stored raw display mode of a Codex account; the Codex model interprets it.
    std::optional<QString> codexDisplayModeRaw(const QString& accountID) const;
    // The stored label, else "CL", "CX" or "CU" followed by the account's index.
    QString shortLabel(const AppAccount& account) const;
    // "Claude · Work" with a display name or stored label, else the account's default name.
    QString accountTitle(const AppAccount& account) const;
    // The primary account first, then the user's saved order, then the rest as given.
    QList<AppAccount> ordered(const QList<AppAccount>& accounts, AccountKind kind) const;

    const QSet<QString>& hidden() const { return m_hidden; }
    const QSet<QString>& excluded() const { return m_excluded; }
    const QSet<QString>& primaryUntracked() const { return m_primaryUntracked; }
    bool showAggregateClaude() const { return m_showAggregateClaude; }
    bool showUsagePool() const { return m_showUsagePool; }
    bool showUsagePoolInMenuBar() const { return m_showUsagePoolInMenuBar; }
    const QSet<QString>& usagePoolMemberIDs() const { return m_usagePoolMemberIDs; }
    bool usagePoolMembershipChosen() const { return m_usagePoolMembershipChosen; }
    // The cards the user hid for accounts of `profile`; empty when none is stored.
    QSet<FlyoutCard> hiddenCards(AccountCardProfile profile) const;

    ShortLabelCheck validateShortLabel(const QString& proposed, const QString& accountID,
                                       const QList<AppAccount>& accounts,
                                       const QStringList& reserved) const;
    AccountFolderCheck validateAccountFolder(const QString& folder, AccountKind kind,
                                             const QList<AppAccount>& accounts) const;

    bool isManualDirectory(const QString& folder, AccountKind kind) const;
    QStringList manualDirectories(AccountKind kind) const;
    // Excluded folders whose name begins with "." and the tool's key and that exist, sorted.
    QStringList excludedDirectories(AccountKind kind) const;
    // Remembered then hand-added folders, excluded ones left out, each once.
    QStringList trackedDirectories(AccountKind kind) const;
    bool isTracked(const QString& folder, AccountKind kind) const;

    void setCustomLabel(const std::optional<QString>& label, const QString& accountID);
    void setDisplayName(const std::optional<QString>& name, const QString& accountID);
    // Writes, and raises "QM.accounts.tagColorsRevision", only when the colour changes.
    void setTagColor(const std::optional<AccountTagColor>& color, const QString& accountID);
    void setCodexDisplayModeRaw(const std::optional<QString>& raw, const QString& accountID);
    void setHidden(bool hidden, const QString& accountID);
    void setExcluded(const QString& path, bool excluded);
    void setShowAggregateClaude(bool on);
    void setShowUsagePool(bool on);
    void setShowUsagePoolInMenuBar(bool on);
    void setUsagePoolMember(const QString& accountID, bool included, const QSet<QString>& offered);
    void setOrder(const QStringList& accountIDs, AccountKind kind);
    void setPrimaryUntracked(bool untracked, AccountKind kind);
    // Stores the profile's set also when it becomes empty.
    void setCard(FlyoutCard card, bool hidden, AccountCardProfile profile);
    void addManualDirectory(const QString& folder, AccountKind kind);
    void removeManualDirectory(const QString& folder, AccountKind kind);
    // Remembers folders found as accounts; never forgets one. Notifies nobody.
    void recordTracked(const QStringList& folders, AccountKind kind);

Q_SIGNALS:
    // Any observed choice changed.
    void changed();

private:
    void load();
    void writeStringMap(const QString& key, const QHash<QString, QString>& map);
    void writeListMap(const QString& key, const QHash<QString, QStringList>& map);
    void writeSet(const QString& key, const QSet<QString>& set);
    void setMapEntry(QHash<QString, QString>& map, const QString& key, const QString& accountID,
                     const std::optional<QString>& value);

    base::Preferences& m_store;
    QHash<QString, QString> m_customLabels;
    QHash<QString, QString> m_displayNames;
    QHash<QString, QString> m_tagColors;
    QHash<QString, QString> m_codexDisplayModes;
    QSet<QString> m_hidden;
    QHash<QString, QStringList> m_order;
    QHash<QString, QStringList> m_manualDirs;
    QSet<QString> m_excluded;
    QHash<QString, QStringList> m_trackedDirs;
    bool m_showAggregateClaude = false;
    bool m_showUsagePool = true;
    bool m_showUsagePoolInMenuBar = false;
    QSet<QString> m_usagePoolMemberIDs;
    bool m_usagePoolMembershipChosen = false;
    QSet<QString> m_primaryUntracked;
    QHash<QString, QSet<FlyoutCard>> m_hiddenCards; // by profile raw value
};

} // namespace quillmere::accounts
