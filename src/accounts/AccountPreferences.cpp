/*
 * Keeps the account settings in memory and writes changes through to the preferences store. load()
 * fills the members once, at construction; after that the getters answer from memory. A typical
 * setter updates its member, emits changed() and then writes the whole value under its key, so a
 * slot should read the setting from this object, as the store may still hold the old one. The
 * validators only judge a proposed label or folder and change nothing. Manual, tracked and
 * excluded folders are kept as path text, which the discovery scan reads and, for tracked folders,
 * adds to.
 */
#include "accounts/AccountPreferences.h"

#include "accounts/AccountFolderName.h"
#include "base/Characters.h"
#include "base/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace quillmere::accounts {

namespace {

// These keys name data already saved for the user: after renaming one, load() would no longer find
// the old value and would fall back to the default.
const QString kCustomLabels = QStringLiteral("QM.accounts.customLabels");
const QString kDisplayNames = QStringLiteral("QM.accounts.displayNames");
const QString kTagColors = QStringLiteral("QM.accounts.tagColors");
const QString kCodexDisplayModes = QStringLiteral("QM.accounts.codexDisplayModes");
const QString kHidden = QStringLiteral("QM.accounts.hidden");
const QString kOrder = QStringLiteral("QM.accounts.order");
const QString kHiddenCards = QStringLiteral("QM.accounts.hiddenCards");
const QString kManualDirs = QStringLiteral("QM.accounts.manualDirs");
const QString kExcluded = QStringLiteral("QM.accounts.excluded");
const QString kTrackedDirs = QStringLiteral("QM.accounts.trackedDirs");
const QString kShowAggregateClaude = QStringLiteral("QM.accounts.showAggregateClaude");
const QString kShowUsagePool = QStringLiteral("QM.accounts.showUsagePool");
const QString kShowUsagePoolInMenuBar = QStringLiteral("QM.accounts.showUsagePoolInMenuBar");
const QString kUsagePoolMemberIDs = QStringLiteral("QM.accounts.usagePoolMemberIDs");
const QString kPrimaryUntracked = QStringLiteral("QM.accounts.primaryUntracked");
const QString kTagColorsRevision = QStringLiteral("QM.accounts.tagColorsRevision");
constexpr qsizetype kMaxDisplayNameLength = 24;

// All or nothing: ["a", 1] gives nullopt, while [] gives an empty list. Callers rely on that
// difference.
std::optional<QStringList> stringList(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) {
            return std::nullopt;
        }
        list.append(element.toString());
    }
    return list;
}

// A map is used only when every value has the expected type; otherwise it reads as empty.
QHash<QString, QString> readStringMap(const base::Preferences& store, const QString& key)
{
    QHash<QString, QString> map;
    const QJsonObject object = store.dictionary(key).value_or(QJsonObject());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            return {};
        }
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// One malformed list empties the map for every tool, not just for its own.
QHash<QString, QStringList> readListMap(const base::Preferences& store, const QString& key)
{
    QHash<QString, QStringList> map;
    const QJsonObject object = store.dictionary(key).value_or(QJsonObject());
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<QStringList> list = stringList(it.value());
        if (!list) {
            return {};
        }
        map.insert(it.key(), *list);
    }
    return map;
}

// nullopt means absent or malformed, an empty set means stored as empty; load() needs the two
// apart for the usage pool.
std::optional<QSet<QString>> readSet(const base::Preferences& store, const QString& key)
{
    const std::optional<QJsonArray> array = store.array(key);
    if (!array) {
        return std::nullopt;
    }
    const std::optional<QStringList> list = stringList(*array);
    if (!list) {
        return std::nullopt;
    }
    return QSet<QString>(list->begin(), list->end());
}

// Works on the text alone (double and trailing slashes, "." and ".."), so it also serves for
// folders that do not exist.
QString cleaned(const QString& path)
{
    return QDir::cleanPath(path);
}

bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

// Two paths name one folder when they clean to the same path or resolve to the same target, so
// a symbolic link to an account's folder is that account, not a new one.
bool sameFolder(const QString& first, const QString& second)
{
    // The text comparison comes first because it also settles paths with nothing behind them.
    if (cleaned(first) == cleaned(second)) {
        return true;
    }
    const QString target = QFileInfo(first).canonicalFilePath();
    // Two absent paths both resolve to an empty string; without the emptiness test they would
    // count as one folder.
    return !target.isEmpty() && target == QFileInfo(second).canonicalFilePath();
}

// The second Claude account gets "CL2". Up to index 99 such a label has the three or four
// characters that validateShortLabel() asks for.
QString defaultShortLabel(const AppAccount& account)
{
    const QString prefix = account.kind == AccountKind::Claude  ? QStringLiteral("CL")
                           : account.kind == AccountKind::Codex ? QStringLiteral("CX")
                                                                : QStringLiteral("CU");
    return prefix + QString::number(account.index);
}

} // namespace

AccountPreferences::AccountPreferences(base::Preferences& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    load();
}

AccountPreferences& AccountPreferences::shared()
{
    // Never deleted, so the shared discovery service can hold its reference until the process
    // ends.
    static AccountPreferences* const instance = new AccountPreferences(base::Preferences::shared());
    return *instance;
}

void AccountPreferences::load()
{
    m_customLabels = readStringMap(m_store, kCustomLabels);
    m_displayNames = readStringMap(m_store, kDisplayNames);
    m_tagColors = readStringMap(m_store, kTagColors);
    m_codexDisplayModes = readStringMap(m_store, kCodexDisplayModes);
    m_order = readListMap(m_store, kOrder);
    m_manualDirs = readListMap(m_store, kManualDirs);
    m_trackedDirs = readListMap(m_store, kTrackedDirs);
    m_hidden = readSet(m_store, kHidden).value_or(QSet<QString>());
    m_excluded = readSet(m_store, kExcluded).value_or(QSet<QString>());
    m_primaryUntracked = readSet(m_store, kPrimaryUntracked).value_or(QSet<QString>());
    // No stored set means the user has never chosen, and the first choice then starts from every
    // account on offer. A stored empty set means everyone was taken out, and must stay that way
    // after a restart.
    const std::optional<QSet<QString>> members = readSet(m_store, kUsagePoolMemberIDs);
    m_usagePoolMemberIDs = members.value_or(QSet<QString>());
    m_usagePoolMembershipChosen = members.has_value();
    m_showAggregateClaude = m_store.boolValue(kShowAggregateClaude).value_or(false);
    // The usage pool is shown unless turned off; the aggregate and the menu bar pool are shown
    // only once turned on.
    m_showUsagePool = m_store.boolValue(kShowUsagePool).value_or(true);
    m_showUsagePoolInMenuBar = m_store.boolValue(kShowUsagePoolInMenuBar).value_or(false);
    // Unknown profiles and cards are dropped here and vanish from the next write.
    m_hiddenCards.clear();
    const QJsonObject cards = m_store.dictionary(kHiddenCards).value_or(QJsonObject());
    for (auto it = cards.begin(); it != cards.end(); ++it) {
        const std::optional<AccountCardProfile> profile = accountCardProfileFromRaw(it.key());
        if (!profile) {
            continue;
        }
        // operator[] makes the entry, so a known profile is kept even when none of its cards is
        // recognised.
        QSet<FlyoutCard>& set = m_hiddenCards[toRaw(*profile)];
        for (const QJsonValue value : it.value().toArray()) {
            if (const std::optional<FlyoutCard> card = flyoutCardFromRaw(value.toString())) {
                set.insert(*card);
            }
        }
    }
}

QSet<FlyoutCard> AccountPreferences::hiddenCards(AccountCardProfile profile) const
{
    // A profile without an entry gives an empty set: no card is hidden.
    return m_hiddenCards.value(toRaw(profile));
}

void AccountPreferences::setCard(FlyoutCard card, bool hidden, AccountCardProfile profile)
{
    QSet<FlyoutCard>& set = m_hiddenCards[toRaw(profile)];
    if (hidden) {
        set.insert(card);
    } else {
        set.remove(card);
    }
    QJsonObject object;
    for (auto it = m_hiddenCards.begin(); it != m_hiddenCards.end(); ++it) {
        QJsonArray raws;
        // Walks the fixed card list and not the set, whose order is arbitrary, so equal settings
        // are stored as equal arrays. A card missing from allFlyoutCards() would not be saved.
        for (const FlyoutCard each : allFlyoutCards()) {
            if (it.value().contains(each)) {
                raws.append(toRaw(each));
            }
        }
        object.insert(it.key(), raws);
    }
    // All profiles share one key, so the whole map is rewritten. Here the store is written before
    // changed() goes out.
    m_store.setDictionary(kHiddenCards, object);
    Q_EMIT changed();
}

std::optional<QString> AccountPreferences::customLabel(const QString& accountID) const
{
    const auto it = m_customLabels.constFind(accountID);
    return it == m_customLabels.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<QString> AccountPreferences::displayName(const QString& accountID) const
{
    const auto it = m_displayNames.constFind(accountID);
    return it == m_displayNames.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<AccountTagColor> AccountPreferences::tagColor(const QString& accountID) const
{
    const auto it = m_tagColors.constFind(accountID);
    // nullopt stands both for no entry and for stored text that tagColorFromRaw() turns into no
    // colour.
    return it == m_tagColors.constEnd() ? std::nullopt : tagColorFromRaw(*it);
}

std::optional<QString> AccountPreferences::codexDisplayModeRaw(const QString& accountID) const
{
    const auto it = m_codexDisplayModes.constFind(accountID);
    return it == m_codexDisplayModes.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QString AccountPreferences::shortLabel(const AppAccount& account) const
{
    return customLabel(account.id).value_or(defaultShortLabel(account));
}

// A display name wins over a short label, and either one is put after the tool's name and a middle
// dot. With neither, defaultName() is used as it is.
QString AccountPreferences::accountTitle(const AppAccount& account) const
{
    std::optional<QString> name = displayName(account.id);
    if (!name) {
        name = customLabel(account.id);
    }
    if (!name) {
        return account.defaultName();
    }
    return toolName(account.kind) + QStringLiteral(" \u00B7 ") + *name;
}

// Puts the primary account first whatever the saved order says, then the saved ones, then accounts
// the order does not know, as they came. Given P, A, B, C with P primary and C, A saved, the
// result is P, C, A, B. It expects at most one primary, as a second would be left out.
QList<AppAccount> AccountPreferences::ordered(const QList<AppAccount>& accounts,
                                              AccountKind kind) const
{
    const QStringList saved = m_order.value(toRaw(kind));
    if (saved.isEmpty()) {
        return accounts;
    }
    QList<AppAccount> result;
    QList<AppAccount> remaining;
    bool primaryTaken = false;
    for (const AppAccount& account : accounts) {
        if (account.isPrimary && !primaryTaken) {
            result.append(account);
            primaryTaken = true;
        } else if (!account.isPrimary) {
            remaining.append(account);
        }
    }
    // A saved ID without an account is skipped but stays saved, so an account that returns gets
    // its place back. Erasing the match keeps an ID saved twice from listing its account twice.
    for (const QString& id : saved) {
        const auto it = std::find_if(remaining.begin(), remaining.end(),
                                     [&id](const AppAccount& account) { return account.id == id; });
        if (it != remaining.end()) {
            result.append(*it);
            remaining.erase(it);
        }
    }
    result.append(remaining);
    return result;
}

ShortLabelCheck AccountPreferences::validateShortLabel(const QString& proposed,
                                                       const QString& accountID,
                                                       const QList<AppAccount>& accounts,
                                                       const QStringList& reserved) const
{
    // Upper case first, as setCustomLabel() stores it that way and the result can be longer: "wß"
    // becomes "WSS", which passes with three characters.
    const QString label = proposed.toUpper();
    const qsizetype length = base::characterCount(label);
    if (length < 3 || length > 4) {
        return {ShortLabelCheck::Kind::WrongLength, {}};
    }
    const bool alphanumeric = std::all_of(label.begin(), label.end(), [](QChar c) {
        // isLetterOrNumber() accepts letters of every script, so the range test is what limits
        // labels to ASCII.
        return c.unicode() < 128 && c.isLetterOrNumber();
    });
    if (!alphanumeric) {
        return {ShortLabelCheck::Kind::NotAlphanumeric, {}};
    }
    for (const AppAccount& account : accounts) {
        // An account may keep the label it already has.
        if (account.id == accountID) {
            continue;
        }
        // shortLabel() includes default labels, so "CL2" is refused while another account goes by
        // it without having chosen it. The clash is returned in its existing spelling, for the
        // message.
        const QString other = shortLabel(account);
        if (other.toUpper() == label) {
            return {ShortLabelCheck::Kind::InUse, other};
        }
    }
    for (const QString& other : reserved) {
        if (other.toUpper() == label) {
            return {ShortLabelCheck::Kind::InUse, other};
        }
    }
    return {};
}

// The first failing test decides the answer, so a link to a known account's folder is reported as
// that account and not as a name clash. Pass the accounts of both tools: the scan shares names
// between Claude and Codex and would drop a folder that clashes across them.
AccountFolderCheck
AccountPreferences::validateAccountFolder(const QString& folder, AccountKind kind,
                                          const QList<AppAccount>& accounts) const
{
    if (!isFolder(folder)) {
        return {AccountFolderCheck::Kind::NotAFolder, {}};
    }
    const QString path = cleaned(folder);
    const bool known =
        std::any_of(accounts.begin(), accounts.end(),
                    [&folder](const AppAccount& a) { return sameFolder(a.configDir, folder); });
    // Also catches a folder that was added by hand but is not among the accounts, such as one the
    // scan passed over.
    if (known || isManualDirectory(folder, kind)) {
        return {AccountFolderCheck::Kind::AlreadyAnAccount, {}};
    }
    // "/data/claude-work" and a ".claude-work" in the home folder both give "claude-work", so the
    // second is refused although the paths differ.
    const QString name = accountFolderName(path);
    for (const AppAccount& account : accounts) {
        if (accountFolderName(account.configDir) == name) {
            return {AccountFolderCheck::Kind::NameClash, account.signInDetail()};
        }
    }
    return {};
}

// Follows links, so another path to a folder already added counts as that folder.
bool AccountPreferences::isManualDirectory(const QString& folder, AccountKind kind) const
{
    const QStringList manual = m_manualDirs.value(toRaw(kind));
    return std::any_of(manual.begin(), manual.end(),
                       [&folder](const QString& entry) { return sameFolder(entry, folder); });
}

QStringList AccountPreferences::manualDirectories(AccountKind kind) const
{
    return m_manualDirs.value(toRaw(kind));
}

// One set holds the exclusions of both tools, and the start of the folder name tells whose each
// is. Folders that no longer exist are left out but stay excluded. Sorting hides the arbitrary
// order of the set.
QStringList AccountPreferences::excludedDirectories(AccountKind kind) const
{
    const QString prefix = QLatin1Char('.') + toRaw(kind);
    QStringList folders;
    for (const QString& path : m_excluded) {
        if (QFileInfo(path).fileName().startsWith(prefix) && QFileInfo::exists(path)) {
            folders.append(path);
        }
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Joins the folders the scan accepted with those added by hand, each path once, without the
// dismissed ones. The folders need not exist: the scan finds the missing ones by testing this
// list.
QStringList AccountPreferences::trackedDirectories(AccountKind kind) const
{
    QStringList folders;
    const QStringList candidates =
        m_trackedDirs.value(toRaw(kind)) + m_manualDirs.value(toRaw(kind));
    for (const QString& path : candidates) {
        if (!m_excluded.contains(path) && !folders.contains(path)) {
            folders.append(path);
        }
    }
    return folders;
}

bool AccountPreferences::isTracked(const QString& folder, AccountKind kind) const
{
    // recordTracked() stores cleaned paths, so the question has to be cleaned as well.
    return m_trackedDirs.value(toRaw(kind)).contains(cleaned(folder));
}

// `map` must be the member that is stored under `key`. It is passed by reference and written after
// changed(), so an edit a slot makes to the same map is part of the write. The signal goes out
// even when the value is the same as before.
void AccountPreferences::setMapEntry(QHash<QString, QString>& map, const QString& key,
                                     const QString& accountID, const std::optional<QString>& value)
{
    if (value) {
        map.insert(accountID, *value);
    } else {
        map.remove(accountID);
    }
    Q_EMIT changed();
    writeStringMap(key, map);
}

void AccountPreferences::setCustomLabel(const std::optional<QString>& label,
                                        const QString& accountID)
{
    // No label or an empty one removes the entry, which brings the default label back. Nothing is
    // checked here; validateShortLabel() is to be asked first.
    const bool present = label && !label->isEmpty();
    setMapEntry(m_customLabels, kCustomLabels, accountID,
                present ? std::optional<QString>(label->toUpper()) : std::nullopt);
}

void AccountPreferences::setDisplayName(const std::optional<QString>& name,
                                        const QString& accountID)
{
    // Trimming comes before the cut, so leading spaces do not use up the 24 characters. A name of
    // spaces alone removes the entry.
    const QString trimmed = name.value_or(QString()).trimmed();
    setMapEntry(m_displayNames, kDisplayNames, accountID,
                trimmed.isEmpty()
                    ? std::nullopt
                    : std::optional<QString>(base::leftCharacters(trimmed, kMaxDisplayNameLength)));
}

void AccountPreferences::setTagColor(const std::optional<AccountTagColor>& color,
                                     const QString& accountID)
{
    // Choosing the same colour again must not raise the revision below.
    if (tagColor(accountID) == color) {
        return;
    }
    setMapEntry(m_tagColors, kTagColors, accountID,
                color ? std::optional<QString>(toRaw(*color)) : std::nullopt);
    // Raised after the colours are written, so whoever sees the new number in the store finds the
    // new colours there. changed() has already gone out by then.
    m_store.setInteger(kTagColorsRevision, m_store.integer(kTagColorsRevision).value_or(0) + 1);
}

void AccountPreferences::setCodexDisplayModeRaw(const std::optional<QString>& raw,
                                                const QString& accountID)
{
    // The text is stored as given, so readers of codexDisplayModeRaw() must cope with a mode they
    // do not know.
    setMapEntry(m_codexDisplayModes, kCodexDisplayModes, accountID, raw);
}

void AccountPreferences::setHidden(bool hidden, const QString& accountID)
{
    if (hidden) {
        m_hidden.insert(accountID);
    } else {
        m_hidden.remove(accountID);
    }
    Q_EMIT changed();
    writeSet(kHidden, m_hidden);
}

// Pass a cleaned path: the set is matched by text, and addManualDirectory() lifts an exclusion by
// the cleaned path.
void AccountPreferences::setExcluded(const QString& path, bool excluded)
{
    if (excluded) {
        m_excluded.insert(path);
    } else {
        m_excluded.remove(path);
    }
    Q_EMIT changed();
    writeSet(kExcluded, m_excluded);
}

void AccountPreferences::setShowAggregateClaude(bool on)
{
    if (m_showAggregateClaude != on) {
        m_showAggregateClaude = on;
        Q_EMIT changed();
    }
    // Written even when nothing changed, so a choice equal to the default is stored as a choice.
    // The two setters below do the same.
    m_store.setBool(kShowAggregateClaude, on);
}

void AccountPreferences::setShowUsagePool(bool on)
{
    if (m_showUsagePool != on) {
        m_showUsagePool = on;
        Q_EMIT changed();
    }
    m_store.setBool(kShowUsagePool, on);
}

void AccountPreferences::setShowUsagePoolInMenuBar(bool on)
{
    if (m_showUsagePoolInMenuBar != on) {
        m_showUsagePoolInMenuBar = on;
        Q_EMIT changed();
    }
    m_store.setBool(kShowUsagePoolInMenuBar, on);
}

void AccountPreferences::setUsagePoolMember(const QString& accountID, bool included,
                                            const QSet<QString>& offered)
{
    // Before the first choice everyone on offer counts as a member: with A, B and C offered,
    // taking out B stores A and C. Later calls start from the stored members and drop those no
    // longer offered.
    QSet<QString> members = m_usagePoolMembershipChosen ? offered & m_usagePoolMemberIDs : offered;
    if (included) {
        members.insert(accountID);
    } else {
        members.remove(accountID);
    }
    // Keeps out an `accountID` that is not itself on offer.
    m_usagePoolMemberIDs = members & offered;
    // Set even when the members are now empty, which matches what load() concludes from a stored
    // empty array.
    m_usagePoolMembershipChosen = true;
    Q_EMIT changed();
    writeSet(kUsagePoolMemberIDs, m_usagePoolMemberIDs);
}

// Replaces the tool's whole order. An empty list returns to the order of the scan, and unknown IDs
// do no harm, as ordered() skips them.
void AccountPreferences::setOrder(const QStringList& accountIDs, AccountKind kind)
{
    m_order.insert(toRaw(kind), accountIDs);
    Q_EMIT changed();
    writeListMap(kOrder, m_order);
}

// Records a wish only; the scan still lists the default account while the tool has no other.
void AccountPreferences::setPrimaryUntracked(bool untracked, AccountKind kind)
{
    if (untracked) {
        m_primaryUntracked.insert(toRaw(kind));
    } else {
        m_primaryUntracked.remove(toRaw(kind));
    }
    Q_EMIT changed();
    writeSet(kPrimaryUntracked, m_primaryUntracked);
}

void AccountPreferences::addManualDirectory(const QString& folder, AccountKind kind)
{
    const QString path = cleaned(folder);
    QStringList& manual = m_manualDirs[toRaw(kind)];
    if (manual.contains(path)) {
        return;
    }
    manual.append(path);
    // Adding a folder by hand takes back an earlier dismissal; otherwise trackedDirectories()
    // would go on leaving it out. Both members are updated before changed(), so a slot never sees
    // the folder as added and dismissed at once.
    m_excluded.remove(path);
    Q_EMIT changed();
    writeListMap(kManualDirs, m_manualDirs);
    writeSet(kExcluded, m_excluded);
}

// Forgets the folder both as added by hand and as tracked, and emits changed() for each list it
// touches. A folder still in the home folder with its account files is recorded again by the next
// scan; setExcluded() is what keeps that one out.
void AccountPreferences::removeManualDirectory(const QString& folder, AccountKind kind)
{
    const QString path = cleaned(folder);
    const QString tool = toRaw(kind);
    // Tested first because operator[] would create an empty entry for the tool.
    if (m_manualDirs.contains(tool)) {
        m_manualDirs[tool].removeAll(path);
        Q_EMIT changed();
        writeListMap(kManualDirs, m_manualDirs);
    }
    // A folder the scan found is remembered as tracked; it leaves the missing list only once
    // it is forgotten here too.
    if (m_trackedDirs.value(tool).contains(path)) {
        m_trackedDirs[tool].removeAll(path);
        Q_EMIT changed();
        writeListMap(kTrackedDirs, m_trackedDirs);
    }
}

// Only adds: a folder that has disappeared stays recorded, which is how the scan can report it as
// missing.
void AccountPreferences::recordTracked(const QStringList& folders, AccountKind kind)
{
    QStringList& tracked = m_trackedDirs[toRaw(kind)];
    const qsizetype before = tracked.size();
    for (const QString& folder : folders) {
        const QString path = cleaned(folder);
        if (!tracked.contains(path)) {
            tracked.append(path);
        }
    }
    // The list can only grow here, so an equal size means nothing new and spares the write. No
    // changed() is sent, as a scan is running: a slot that answered with a rescan would start
    // another one inside it.
    if (tracked.size() != before) {
        writeListMap(kTrackedDirs, m_trackedDirs);
    }
}

// Replaces everything stored under the key, so removed entries vanish. QJsonObject orders its
// keys, so the arbitrary order of the hash does not reach the store.
void AccountPreferences::writeStringMap(const QString& key, const QHash<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    m_store.setDictionary(key, object);
}

void AccountPreferences::writeListMap(const QString& key, const QHash<QString, QStringList>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A tool whose list has become empty is stored with an empty array, which reads back the
        // same as no entry.
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    }
    m_store.setDictionary(key, object);
}

void AccountPreferences::writeSet(const QString& key, const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort(); // a stable file, though readers ignore the order
    m_store.setArray(key, QJsonArray::fromStringList(list));
}

} // namespace quillmere::accounts
