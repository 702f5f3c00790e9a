#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::accounts {

// The tool an account belongs to; its raw value is the tool's raw value.
enum class AccountKind {
    Claude,
    Codex,
    Cursor,
};

QString toRaw(AccountKind kind);
// Exact, case-sensitive: "Claude" gives nullopt.
std::optional<AccountKind> accountKindFromRaw(QStringView raw);
// "Claude", "Codex", "Cursor".
QString toolName(AccountKind kind);
// The tool's default configuration folder for `home`: "<home>/.claude" or "<home>/.codex",
// whatever the environment says. Empty for Cursor.
QString defaultConfigFolder(AccountKind kind, const QString& home);
// The account id of the tool's primary account: "tool:cursor", or the default folder.
QString primaryID(AccountKind kind);

// One local account of Claude Code, Codex or Cursor. A plain value; `id` keys every per-account
// preference and view model. `configDir` is a folder path (a placeholder for Cursor accounts).
struct AppAccount {
    QString id;
    AccountKind kind = AccountKind::Claude;
    QString configDir;
    qint64 index = 1;
    bool isPrimary = false;
    std::optional<QString> email;

    bool operator==(const AppAccount&) const = default;

    // The line under the account's name: "~/.claude-work", a full path, an e-mail, or a
    // sentence for Cursor accounts.
    QString signInDetail() const;
    // "Claude", "Claude (work)", "Cursor (a@b.c)": the name when the user gave none.
    QString defaultName() const;

    // Whether folder `first` goes before `second`: by last path component as file managers
    // sort them (numbers by value), ties broken by plain character order.
    static bool folderNameOrder(const QString& first, const QString& second);
};

size_t qHash(const AppAccount& account, size_t seed = 0);

} // namespace quillmere::accounts
