/*
 * Decides which entries of other computers are kept, and names the reason for each one refused. A
 * lookup finds the one rule for a key, and the read test, the size limits and the computer's id
 * all follow from it. A tally then adds up what one pass has admitted, per computer and in total,
 * so its answer depends on the order in which entries are offered. The summary turns the refusals
 * into one line of text.
 */
#include "system/CloudEntryLimits.h"

#include <QStringList>

#include <algorithm>

namespace quillmere::system {

namespace {

// The JSON a value is stored in: its kind and the quotes around it.
constexpr qint64 kFileOverhead = 1024;

} // namespace

CloudEntryLimits::CloudEntryLimits(const QList<CloudReadingRule>& rules)
{
    for (const CloudReadingRule& rule : rules) {
        if (rule.isPrefix) {
            m_prefixes.append(rule);
        } else {
            // With two exact rules for one key, the later replaces the earlier.
            m_exact.insert(rule.key, rule);
        }
    }
    // Longest first lets ruleFor stop at its first match: "a.b." wins over "a." for the key
    // "a.b.c".
    std::stable_sort(m_prefixes.begin(), m_prefixes.end(),
                     [](const auto& a, const auto& b) { return a.key.size() > b.key.size(); });
}

const CloudReadingRule* CloudEntryLimits::ruleFor(const QString& key) const
{
    if (const auto exact = m_exact.constFind(key); exact != m_exact.cend()) {
        // Points into this object's own table, so it must not outlive the object or an assignment
        // to it.
        return &*exact;
    }
    for (const CloudReadingRule& rule : m_prefixes) {
        if (key.startsWith(rule.key)) {
            return &rule;
        }
    }
    return nullptr;
}

bool CloudEntryLimits::reads(const QString& key) const
{
    return (m_exact.isEmpty() && m_prefixes.isEmpty()) || ruleFor(key) != nullptr;
}

qint64 CloudEntryLimits::maximumValueBytes(const QString& key) const
{
    const CloudReadingRule* rule = ruleFor(key);
    return rule ? std::min(rule->maximumBytes, kMaximumComputerBytes) : kMaximumComputerBytes;
}

qint64 CloudEntryLimits::maximumFileBytes(const QString& key) const
{
    return fileBytesFor(maximumValueBytes(key));
}

qint64 CloudEntryLimits::fileBytesFor(qint64 valueBytes)
{
    // A value of 983040 bytes gives 1474560 + 1024 = 1475584.
    return valueBytes * 3 / 2 + kFileOverhead;
}

QString CloudEntryLimits::computerOf(const QString& key) const
{
    const CloudReadingRule* rule = ruleFor(key);
    if (!rule || !rule->namesComputer) {
        return {};
    }
    // Only what follows the last dot counts: "x.y.m1" gives "m1". A key without a dot, or ending
    // in one, gives an empty id and is held to the total alone.
    const qsizetype dot = key.lastIndexOf(u'.');
    return dot < 0 ? QString() : key.mid(dot + 1);
}

std::optional<CloudEntryLimits::PassOver> CloudEntryLimits::Tally::admit(const QString& key,
                                                                         qint64 bytes)
{
    const QString computer = m_limits.computerOf(key);
    // Both checks come before any counting, so a refused entry uses up no room and a smaller one
    // may still fit later. Filling the bytes exactly is allowed; the 1025th key is not.
    if (!computer.isEmpty() && (m_bytesByComputer.value(computer) + bytes > kMaximumComputerBytes ||
                                m_keysByComputer.value(computer) >= kMaximumComputerKeys)) {
        return PassOver::PastComputer;
    }
    if (m_bytes + bytes > kMaximumForeignBytes || m_keys >= kMaximumForeignKeys) {
        return PassOver::PastTotal;
    }
    if (!computer.isEmpty()) {
        m_bytesByComputer[computer] += bytes;
        ++m_keysByComputer[computer];
    }
    m_bytes += bytes;
    ++m_keys;
    return std::nullopt;
}

QString CloudEntryLimits::summary(const QMap<QString, PassOver>& passedOver)
{
    const std::pair<PassOver, const char*> phrases[] = {
        {PassOver::OverSize, "larger than their kind may be"},
        {PassOver::PastComputer, "past their computer's quota"},
        {PassOver::PastTotal, "past what is kept of other computers"},
        {PassOver::Unread, "that nothing reads"},
    };
    QStringList parts;
    for (const auto& [reason, phrase] : phrases) {
        const qsizetype count = std::count(passedOver.cbegin(), passedOver.cend(), reason);
        if (count > 0) {
            parts.append(QString::number(count) + u' ' + QLatin1StringView(phrase));
        }
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace quillmere::system
