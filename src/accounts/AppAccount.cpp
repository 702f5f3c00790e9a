/*
 * Turns account kinds and accounts into the strings the rest of the program stores and shows: raw
 * values, tool names, primary ids, default names and sign-in details. The raw value also shapes
 * paths, since the default folder is a dot plus that value, and the default name strips the same
 * text from a folder's name again. Cursor accounts take separate branches throughout because they
 * have no configuration folder.
 */
#include "accounts/AppAccount.h"

#include "base/NaturalOrder.h"
#include "base/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>

namespace quillmere::accounts {

QString toRaw(AccountKind kind)
{
    switch (kind) {
    case AccountKind::Claude:
        return QStringLiteral("claude");
    case AccountKind::Codex:
        return QStringLiteral("codex");
    case AccountKind::Cursor:
        return QStringLiteral("cursor");
    }
    return {};
}

std::optional<AccountKind> accountKindFromRaw(QStringView raw)
{
    // The kinds are listed by hand, so a new kind must be added here as well as to the switches,
    // or its raw value reads as nullopt.
    for (const AccountKind kind : {AccountKind::Claude, AccountKind::Codex, AccountKind::Cursor}) {
        if (raw == toRaw(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString toolName(AccountKind kind)
{
    switch (kind) {
    case AccountKind::Claude:
        return QStringLiteral("Claude");
    case AccountKind::Codex:
        return QStringLiteral("Codex");
    case AccountKind::Cursor:
        return QStringLiteral("Cursor");
    }
    return {};
}

QString defaultConfigFolder(AccountKind kind, const QString& home)
{
    if (kind == AccountKind::Cursor) {
        return {};
    }
    // CLAUDE_CONFIG_DIR and CODEX_HOME play no part: a folder they name is a further account,
    // found by the scan or added by hand, so the primary account's id never moves.
    return home + QStringLiteral("/.") + toRaw(kind);
}

QString primaryID(AccountKind kind)
{
    if (kind == AccountKind::Cursor) {
        return QStringLiteral("tool:cursor");
    }
    return defaultConfigFolder(kind, base::paths::home());
}

QString AppAccount::signInDetail() const
{
    if (kind == AccountKind::Cursor) {
        if (isPrimary) {
            return QStringLiteral("The account Cursor is signed in to");
        }
        return email.value_or(QStringLiteral("Signed in with your browser"));
    }
    const QString path = QDir::cleanPath(configDir);
    const QString home = QDir::cleanPath(base::paths::home());
    // The slash keeps sibling folders apart: with home "/home/ann", "/home/ann/.codex" becomes
    // "~/.codex", but "/home/anna/.codex" stays a full path.
    if (path == home || path.startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

QString AppAccount::defaultName() const
{
    const QString tool = toolName(kind);
    if (isPrimary) {
        return tool;
    }
    if (kind == AccountKind::Cursor) {
        return email ? tool + QStringLiteral(" (") + *email + QLatin1Char(')') : tool;
    }
    QString rest = QFileInfo(configDir).fileName();
    // For ".claude-work" this leaves "-work", the trimming below gives "work", and the result is
    // "Claude (work)". Separators inside the name survive. A non-primary folder named just
    // ".claude" leaves nothing and shows the bare tool name.
    rest.remove(QLatin1Char('.') + toRaw(kind));
    const auto trimmed = [](QChar c) {
        return c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(' ') ||
               c == QLatin1Char('.');
    };
    qsizetype start = 0;
    qsizetype end = rest.size();
    while (start < end && trimmed(rest[start])) {
        ++start;
    }
    while (end > start && trimmed(rest[end - 1])) {
        --end;
    }
    rest = rest.mid(start, end - start);
    return rest.isEmpty() ? tool : tool + QStringLiteral(" (") + rest + QLatin1Char(')');
}

bool AppAccount::folderNameOrder(const QString& first, const QString& second)
{
    const QString a = QFileInfo(first).fileName();
    const QString b = QFileInfo(second).fileName();
    if (const int order = base::naturalCompare(a, b); order != 0) {
        return order < 0;
    }
    // Folders with the same last component in different parents are equivalent here, so neither
    // goes before the other.
    return a < b;
}

size_t qHash(const AppAccount& account, size_t seed)
{
    // Covers the same fields as operator==, so equal accounts hash alike. Hashing has_value() as
    // well tells a missing e-mail from an empty one.
    return qHashMulti(seed, account.id, toRaw(account.kind), account.configDir, account.index,
                      account.isPrimary, account.email.has_value(),
                      account.email.value_or(QString()));
}

} // namespace quillmere::accounts
