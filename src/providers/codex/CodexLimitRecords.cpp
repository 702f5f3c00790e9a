/*
 * Converts the credit, spend limit, extra limit and banked reset records to JSON and back, and
 * derives the texts, danger level and pace shown for them. Both JSON directions use the same key
 * constants, and a fromJson checks the reader's ok() after its reads, so a half-read record is
 * dropped as a whole. Texts that may hold numbers go through codexWholeNumber(), which decides
 * between a rounded number and a fallback. The readings that depend on time compare resetsAt with
 * the caller's `now` and take a reset at exactly `now` as passed.
 */
#include "providers/codex/CodexLimitRecords.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "core/UsagePace.h"

#include <QLocale>

#include <cmath>

namespace quillmere::providers::codex {

namespace {

// A spend limit runs for a month, told as 30 days.
constexpr qint64 kCodexSpendMonthMinutes = 43200;

// toJson() and fromJson() share these names, so a rename keeps the two in step, but records stored
// under the old name then fail to load when the key is a required one.
constexpr QLatin1StringView kHasCredits{"hasCredits"};
constexpr QLatin1StringView kUnlimited{"unlimited"};
constexpr QLatin1StringView kBalanceText{"balanceText"};
constexpr QLatin1StringView kOverageLimitReached{"overageLimitReached"};

constexpr QLatin1StringView kUsedText{"usedText"};
constexpr QLatin1StringView kLimitText{"limitText"};
constexpr QLatin1StringView kRemainingText{"remainingText"};
constexpr QLatin1StringView kLimitRawUsedPercent{"rawUsedPercent"};
constexpr QLatin1StringView kLimitResetsAt{"resetsAt"};
constexpr QLatin1StringView kSource{"source"};

constexpr QLatin1StringView kName{"name"};
constexpr QLatin1StringView kMeteredFeature{"meteredFeature"};
constexpr QLatin1StringView kLimitPrimary{"primary"};
constexpr QLatin1StringView kLimitSecondary{"secondary"};

constexpr QLatin1StringView kLimitRecordId{"id"};
constexpr QLatin1StringView kResetType{"resetType"};
constexpr QLatin1StringView kStatus{"status"};
constexpr QLatin1StringView kGrantedAt{"grantedAt"};
constexpr QLatin1StringView kExpiresAt{"expiresAt"};
constexpr QLatin1StringView kLimitRecordTitle{"title"};
constexpr QLatin1StringView kDetail{"detail"};

// Exclusive bound. Doubles hold whole numbers exactly up to 2^53, about 9 * 10^15, so below this
// bound the rounded value fits a qint64 without loss.
constexpr double kLargestWhole = 1e15;

// A text that is no number is passed through unchanged instead of being dropped: "12.6" becomes
// "13", while "n/a" stays "n/a".
QString codexSpendWholeText(const QString& text)
{
    const std::optional<qint64> whole = codexWholeNumber(text);
    return whole ? QString::number(*whole) : text;
}

QString codexSpendGroupedText(const QString& text)
{
    const std::optional<qint64> whole = codexWholeNumber(text);
    if (!whole) {
        return text;
    }
    // One locale, made once: the user's, as the program found it at first use.
    static const QLocale locale;
    // With a locale that groups by commas 1250 becomes "1,250". Should the locale yield nothing,
    // the plain digits below stand in, so the sentence never lacks its number.
    const QString grouped = locale.toString(*whole);
    return grouped.isEmpty() ? QString::number(*whole) : grouped;
}

} // namespace

std::optional<qint64> codexWholeNumber(const QString& text)
{
    // Wrapping the text as a JSON value lets looseDouble() do the parsing, so number texts here
    // follow the same rules as loosely typed JSON fields.
    const std::optional<double> number = base::json::looseDouble(QJsonValue(text));
    // The comparison is negated on purpose: a NaN fails every comparison, so this form refuses it
    // together with the infinities and too large sizes. Casting a NaN or an infinity to an integer
    // would be undefined.
    if (!number || !(std::fabs(*number) < kLargestWhole)) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::round(*number));
}

QJsonObject CodexCredits::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kHasCredits, hasCredits);
    writer.set(kUnlimited, unlimited);
    writer.setOptional(kBalanceText, balanceText);
    writer.set(kOverageLimitReached, overageLimitReached);
    return writer.object();
}

std::optional<CodexCredits> CodexCredits::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexCredits credits;
    credits.hasCredits = reader.requiredBool(kHasCredits);
    credits.unlimited = reader.requiredBool(kUnlimited);
    credits.balanceText = reader.optionalString(kBalanceText);
    credits.overageLimitReached = reader.requiredBool(kOverageLimitReached);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return credits;
}

// Unlimited wins over any balance. A missing balance and one that is not a number give the same
// word, and hasCredits and overageLimitReached have no part in the text. A balance of "1249.6"
// reads "1250 credits".
QString CodexCredits::summaryText() const
{
    if (unlimited) {
        return QStringLiteral("Unlimited");
    }
    if (!balanceText) {
        return QStringLiteral("Available");
    }
    if (const std::optional<qint64> whole = codexWholeNumber(*balanceText)) {
        return QString::number(*whole) + QStringLiteral(" credits");
    }
    return QStringLiteral("Available");
}

QJsonObject CodexSpendLimit::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kUsedText, usedText);
    writer.set(kLimitText, limitText);
    writer.set(kRemainingText, remainingText);
    writer.set(kLimitRawUsedPercent, rawUsedPercent);
    // Without a reset time the key is left out altogether, which fromJson() accepts because it
    // reads the key as optional.
    if (resetsAt) {
        writer.setInstant2001(kLimitResetsAt, *resetsAt);
    }
    writer.setOptional(kSource, source);
    return writer.object();
}

std::optional<CodexSpendLimit> CodexSpendLimit::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexSpendLimit limit;
    limit.usedText = reader.requiredString(kUsedText);
    limit.limitText = reader.requiredString(kLimitText);
    limit.remainingText = reader.requiredString(kRemainingText);
    limit.rawUsedPercent = reader.requiredDouble(kLimitRawUsedPercent);
    limit.resetsAt = reader.optionalInstant2001(kLimitResetsAt);
    limit.source = reader.optionalString(kSource);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return limit;
}

QString CodexSpendLimit::usageText() const
{
    return codexSpendWholeText(usedText) + u'/' + codexSpendWholeText(limitText);
}

// Hands the percent over as stored, even after the reset. The length is a fixed 30 days here,
// unlike in pace(), which measures the calendar month.
CodexRateLimitWindow CodexSpendLimit::monthWindow() const
{
    return CodexRateLimitWindow{rawUsedPercent, kCodexSpendMonthMinutes, resetsAt};
}

core::MenuBarDangerLevel CodexSpendLimit::dangerLevel(base::Instant now) const
{
    // A limit without a reset time never counts as passed, so its percent alone decides. At 95 %
    // the level is Caution until the reset and Idle from that instant on.
    const bool passed = resetsAt && !(*resetsAt > now);
    if (passed || rawUsedPercent < 0.5) {
        return core::MenuBarDangerLevel::Idle;
    }
    if (rawUsedPercent >= 100.0) {
        return core::MenuBarDangerLevel::Alert;
    }
    return rawUsedPercent >= 90.0 ? core::MenuBarDangerLevel::Caution
                                  : core::MenuBarDangerLevel::Normal;
}

QString CodexSpendLimit::groupedUsageText() const
{
    return codexSpendGroupedText(usedText) + QStringLiteral(" of ") +
           codexSpendGroupedText(limitText) + QStringLiteral(" credits used");
}

// Fills the pace in stages: the used percent first, then the elapsed share and the time left if
// the spend period can be placed. Every early return leaves those last two at their defaults, so a
// caller still gets the used percent.
core::UsagePace CodexSpendLimit::pace(base::Instant now, const base::Calendar& calendar) const
{
    core::UsagePace pace;
    const double used = resetsAt && *resetsAt <= now ? 0.0 : rawUsedPercent;
    // Also turns a negative or NaN percent into 0. Values above 100 are kept, so an overrun stays
    // visible.
    pace.usedPercent = used > 0.0 ? used : 0.0;
    if (!resetsAt) {
        return pace;
    }
    const double r = *resetsAt - now;
    if (!(r > 0.0)) {
        return pace;
    }
    // Counting back one calendar month makes the period as long as that month really is. The
    // finite check below covers a date the calendar cannot place.
    const base::Instant periodStart = calendar.addMonths(*resetsAt, -1);
    if (!periodStart.isFinite()) {
        return pace;
    }
    const double length = *resetsAt - periodStart;
    // A time left that exceeds the period would mean the period has not begun, so nothing is
    // filled in then. With a 30-day period and 12 days left, (30 - 12) / 30 * 100 gives 60 %
    // elapsed.
    if (length > 0.0 && length >= r) {
        const double elapsed = (length - r) / length * 100.0;
        pace.elapsedPercent = elapsed > 100.0 ? 100.0 : (elapsed > 0.0 ? elapsed : 0.0);
        pace.timeUntilReset = r;
    }
    return pace;
}

QJsonObject CodexNamedLimit::toJson() const
{
    return QJsonObject{{kName, name},
                       {kMeteredFeature, meteredFeature},
                       {kLimitPrimary, primary.toJson()},
                       {kLimitSecondary, secondary.toJson()}};
}

std::optional<CodexNamedLimit> CodexNamedLimit::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexNamedLimit limit;
    limit.name = reader.requiredString(kName);
    limit.meteredFeature = reader.requiredString(kMeteredFeature);
    const QJsonObject primary = reader.requiredObject(kLimitPrimary);
    const QJsonObject secondary = reader.requiredObject(kLimitSecondary);
    if (!reader.ok()) {
        return std::nullopt;
    }
    // The windows are parsed after the outer keys have proved good, and one bad window rejects the
    // whole limit, so a limit never carries a default-made window in place of an unreadable one.
    const std::optional<CodexRateLimitWindow> shortWindow = CodexRateLimitWindow::fromJson(primary);
    const std::optional<CodexRateLimitWindow> longWindow =
        CodexRateLimitWindow::fromJson(secondary);
    if (!shortWindow || !longWindow) {
        return std::nullopt;
    }
    limit.primary = *shortWindow;
    limit.secondary = *longWindow;
    return limit;
}

const CodexRateLimitWindow& CodexNamedLimit::displayWindow(base::Instant now) const
{
    // A known reset time decides alone, so the long window is shown until then even at 0 %.
    // Without one it needs some usage. The result refers into this object and must not outlive it.
    if (secondary.resetsAt ? *secondary.resetsAt > now : secondary.rawUsedPercent > 0.0) {
        return secondary;
    }
    return primary;
}

QJsonObject CodexBankedReset::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kLimitRecordId, id);
    writer.set(kResetType, resetType);
    writer.set(kStatus, status);
    writer.setInstant2001(kGrantedAt, grantedAt);
    if (expiresAt) {
        writer.setInstant2001(kExpiresAt, *expiresAt);
    }
    writer.setOptional(kLimitRecordTitle, title);
    writer.setOptional(kDetail, detail);
    return writer.object();
}

std::optional<CodexBankedReset> CodexBankedReset::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexBankedReset reset;
    reset.id = reader.requiredString(kLimitRecordId);
    reset.resetType = reader.requiredString(kResetType);
    reset.status = reader.requiredString(kStatus);
    reset.grantedAt = reader.requiredInstant2001(kGrantedAt);
    reset.expiresAt = reader.optionalInstant2001(kExpiresAt);
    reset.title = reader.optionalString(kLimitRecordTitle);
    reset.detail = reader.optionalString(kDetail);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return reset;
}

// Goes by the status text alone, matched exactly and with case, and does not look at expiresAt. An
// empty list gives false.
bool CodexBankedReset::anyAvailable(const QList<CodexBankedReset>& resets)
{
    for (const CodexBankedReset& reset : resets) {
        if (reset.status == QLatin1StringView("available")) {
            return true;
        }
    }
    return false;
}

} // namespace quillmere::providers::codex
