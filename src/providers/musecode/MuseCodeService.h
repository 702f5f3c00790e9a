#pragma once

#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "providers/musecode/MuseCodePayloads.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::musecode {

// Muse Code's usage host and its developer site (named in sentences). Tests point `api` at a
// loopback server.
struct MuseCodeHosts {
    QString api = QStringLiteral("https://api.musecode.meta.com");
    QString developerSite = QStringLiteral("developers.musecode.meta.com"); // shown only
};

// The last windows Muse Code reported, kept in "QM.musecode.retainedWindows" so a reply without
// windows still shows those of the same account until they reset.
class RetainedWindows {
public:
    struct Record {
        std::optional<QString> account;
        std::optional<MuseCodePayloads::Window> window;
        std::optional<MuseCodePayloads::Window> weekly;
        base::Instant observedAt;

        bool operator==(const Record&) const = default;
    };

    explicit RetainedWindows(base::Preferences& preferences);

    void save(const Record& record);
    // The record of `account`; nullopt for another account, none stored, or one unreadable.
    std::optional<Record> load(const QString& account) const;
    void clear();

    static QByteArray encode(const Record& record);
    static std::optional<Record> decode(const QByteArray& data);

private:
    base::Preferences& m_preferences;
};

// The Muse Code tool: session and weekly limits of the `muse` sign-in's subscription. Main
// thread; `clock` and `preferences` outlive the service.
class MuseCodeService final : public core::ProviderUsageService {
public:
    // The state's sentence while the keyring must be unlocked; the card offers its action then.
    static const QString kKeychainMessage;

    MuseCodeService(base::Clock& clock, base::Preferences& preferences, MuseCodeHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    // 16 hexadecimal digits of the SHA-256 of the reply's trimmed, lower-cased "user_email".
    static std::optional<QString> accountKey(const QByteArray& body);
    static QList<core::ProviderMeter> meters(const MuseCodePayloads::Subscription& subscription,
                                             const std::optional<QString>& account,
                                             base::Instant now, RetainedWindows& retained);
    static std::optional<QString> menuBarMeterID(const QList<core::ProviderMeter>& meters);

private:
    base::Clock& m_clock;             // the application's clock
    base::Preferences& m_preferences; // the application's preferences
    const MuseCodeHosts m_hosts;
};

} // namespace quillmere::providers::musecode
