#pragma once

#include "base/Instant.h"
#include "core/ProviderConnectionState.h"
#include "core/ProviderMeter.h"
#include "core/ProviderUsageService.h"
#include "core/ToolID.h"
#include "providers/common/ProviderRequest.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::apicredits {

// The organisation APIs' hosts. Tests point the API hosts at a loopback server.
struct APICreditsHosts {
    QString anthropicAPI = QStringLiteral("https://api.anthropic.com");
    QString openAIAPI = QStringLiteral("https://api.openai.com");
    QString anthropicConsole = QStringLiteral("console.anthropic.com"); // shown, never fetched
    QString openAIConsole = QStringLiteral("platform.openai.com");
};

// What the user's organisation spent on the Anthropic or OpenAI API, read with an admin key:
// this credit period's total against the budget (APICreditBudget), and today, yesterday, the
// last 7 and the last 30 days. Main thread; `clock` and `preferences` outlive the service.
class APICreditsService final : public core::ProviderUsageService {
public:
    enum class Vendor { anthropic, openAI };

    // Dollars per UTC day, keyed by the day's start in seconds since 1970.
    using DaySpend = QMap<qint64, double>;

    struct SpendWindows {
        double today = 0.0;
        double yesterday = 0.0;
        double last7 = 0.0;
        double last30 = 0.0;

        bool operator==(const SpendWindows&) const = default;
    };

    // A period total, or the state that stopped it.
    struct MonthSpend {
        std::optional<double> dollars;
        core::ProviderConnectionState failure = core::ProviderConnectionState::ok();
    };

    struct TotalPage {
        double dollars = 0.0;
        std::optional<QString> nextPage;
    };
    struct DaysPage {
        DaySpend days;
        std::optional<QString> nextPage;
    };

    // The 30-day histories of this process, one per tool, kept 30 minutes and never longer
    // than the UTC day and admin key they were read for. Failed reads are kept too, so a
    // failing history is not asked again for 30 minutes. Main thread.
    class HistoryCache {
    public:
        struct Tag {
            core::ToolID tool;
            QString key; // fingerprint of the admin key
            base::Instant day;

            bool operator==(const Tag&) const = default;
        };
        struct Entry {
            Tag tag;
            base::Instant fetchedAt;
            std::optional<DaySpend> days;
        };

        static HistoryCache& shared();
        static void resetForTests();

        // The entry of the tag's tool when its tag matches and it is under 1800 s old.
        std::optional<Entry> entry(const Tag& tag, base::Instant now) const;
        void store(Entry entry);

    private:
        QMap<core::ToolID, Entry> m_entries;
    };

    APICreditsService(Vendor vendor, base::Clock& clock, base::Preferences& preferences,
                      APICreditsHosts hosts = {});

    bool isConfigured() const override;
    QCoro::Task<core::ProviderFetchOutcome> fetch() override;

    static core::ToolID tool(Vendor vendor);
    static QString vendorName(Vendor vendor);

    static SpendWindows spendWindows(const DaySpend& days, base::Instant periodStart,
                                     base::Instant now, double periodTotal);
    static QList<core::ProviderMeter> buildMeters(std::optional<double> budgetAmount,
                                                  std::pair<base::Instant, base::Instant> period,
                                                  const std::optional<SpendWindows>& windows,
                                                  double periodTotal);

    // The wire side.
    static HeaderList requestHeaders(const QString& key, Vendor vendor);
    static std::optional<QUrl> monthURL(const APICreditsHosts& hosts, Vendor vendor,
                                        base::Instant since, const std::optional<QString>& page);
    static std::optional<QUrl> dailyURL(const APICreditsHosts& hosts, Vendor vendor,
                                        base::Instant start, base::Instant end,
                                        const std::optional<QString>& page);
    // nullopt for 200...299, else the failure.
    static std::optional<core::ProviderConnectionState>
    stateForStatus(int status, Vendor vendor, const APICreditsHosts& hosts);
    static std::optional<QString> nextPageToken(const QJsonObject& reply);
    static std::optional<TotalPage> parseAnthropicTotal(const QJsonObject& reply);
    static std::optional<TotalPage> parseOpenAITotal(const QJsonObject& reply);
    static std::optional<DaysPage> parseAnthropicDays(const QJsonObject& reply);
    static std::optional<DaysPage> parseOpenAIDays(const QJsonObject& reply);
    static QCoro::Task<MonthSpend> fetchMonthSpend(QString key, Vendor vendor, base::Instant since,
                                                   APICreditsHosts hosts);
    // nullopt on any failure; the reason is not reported.
    static QCoro::Task<std::optional<DaySpend>> fetchDailySpend(QString key, Vendor vendor,
                                                                base::Instant start,
                                                                base::Instant end,
                                                                APICreditsHosts hosts);

private:
    // The 30 whole UTC days before today, from HistoryCache or the endpoint.
    static QCoro::Task<std::optional<DaySpend>>
    dailyHistory(QString key, Vendor vendor, base::Clock& clock, APICreditsHosts hosts);

    const Vendor m_vendor;
    base::Clock& m_clock;             // the application's clock
    base::Preferences& m_preferences; // the application's preferences
    const APICreditsHosts m_hosts;
};

} // namespace quillmere::providers::apicredits
