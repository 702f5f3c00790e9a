#include "sync/OtherMacAccounts.h"

#include <QSet>

#include <cmath>

namespace quillmere::sync {

namespace {

const QStringList kWindowIDs = {QStringLiteral("session"), QStringLiteral("weekly"),
                                QStringLiteral("sonnet"), QStringLiteral("opus"),
                                QStringLiteral("fable")};

std::optional<OtherMacAccounts::Limit> rowWithID(const QList<OtherMacAccounts::Limit>& rows,
                                                 const QString& id)
{
    for (const OtherMacAccounts::Limit& row : rows) {
        if (row.id == id) {
            return row;
        }
    }
    return std::nullopt;
}

} // namespace

int OtherMacAccounts::Limit::level() const
{
    if (ownLevel) {
        return *ownLevel;
    }
    if (usedPercent >= 90.0) {
        return 3;
    }
    return usedPercent >= 75.0 ? 2 : 1;
}

bool OtherMacAccounts::Account::isFresh(base::Instant now) const
{
    return isConnected && now - measuredAt < kFreshSeconds;
}

QList<OtherMacAccounts::Limit>
OtherMacAccounts::Account::limits(const Account& account,
                                  const std::optional<widgets::WidgetCardExtras>& extras,
                                  base::Instant now)
{
    Q_UNUSED(extras); // the rows travel whole; the extras add nothing to them yet
    QList<Limit> rows = account.cards;
    for (Limit& row : rows) {
        // A window that has reset since that computer measured it no longer holds its figure.
        if (row.resetAt && *row.resetAt <= now) {
            row.isReset = true;
        }
    }
    return rows;
}

std::optional<OtherMacAccounts::Limit> OtherMacAccounts::Account::limit(const QList<Limit>& rows,
                                                                        int position)
{
    if (position >= 0 && position < kWindowIDs.size()) {
        if (auto row = rowWithID(rows, kWindowIDs.at(position))) {
            return row;
        }
    }
    if (auto row = rowWithID(rows, QStringLiteral("session"))) {
        return row;
    }
    if (auto row = rowWithID(rows, QStringLiteral("weekly"))) {
        return row;
    }
    return rows.isEmpty() ? std::nullopt : std::optional<Limit>(rows.first());
}

QString OtherMacAccounts::ageText(double seconds)
{
    if (!(seconds >= 60.0)) {
        return QStringLiteral("just now");
    }
    if (seconds < 3600.0) {
        return QString::number(std::floor(seconds / 60.0), 'f', 0) + QStringLiteral("m ago");
    }
    if (seconds < 172800.0) {
        return QString::number(std::floor(seconds / 3600.0), 'f', 0) + QStringLiteral("h ago");
    }
    return QString::number(std::floor(seconds / 86400.0), 'f', 0) + QStringLiteral("d ago");
}

core::MenuBarDangerLevel OtherMacAccounts::dangerLevel(qint64 level)
{
    if (level <= 0) {
        return core::MenuBarDangerLevel::Idle;
    }
    if (level == 1) {
        return core::MenuBarDangerLevel::Normal;
    }
    return level == 2 ? core::MenuBarDangerLevel::Caution : core::MenuBarDangerLevel::Alert;
}

QHash<QString, QString> OtherMacAccounts::remoteLabels(const QList<Account>& accounts,
                                                       const QString& prefix, int highest,
                                                       const QStringList& usedLabels,
                                                       const QHash<QString, QString>& customLabels,
                                                       const QStringList& sightedIDs)
{
    QSet<QString> taken;
    for (const QString& label : usedLabels) {
        taken.insert(label.toUpper());
    }
    for (const QString& label : customLabels) {
        taken.insert(label.toUpper());
    }
    QStringList walk = sightedIDs;
    for (const Account& account : accounts) {
        if (!walk.contains(account.id)) {
            walk.append(account.id);
        }
    }
    QHash<QString, QString> given;
    int counter = highest + 1;
    for (const QString& id : walk) {
        const auto custom = customLabels.constFind(id);
        if (custom != customLabels.constEnd()) {
            given.insert(id, *custom);
            continue;
        }
        QString label = prefix + QString::number(counter);
        while (taken.contains(label.toUpper())) {
            ++counter;
            label = prefix + QString::number(counter);
        }
        taken.insert(label.toUpper());
        ++counter;
        given.insert(id, label);
    }
    QHash<QString, QString> labels;
    for (const Account& account : accounts) {
        labels.insert(account.id, given.value(account.id));
    }
    return labels;
}

} // namespace quillmere::sync
