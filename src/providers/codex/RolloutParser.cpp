/*
 * Reads a session log into token usage per day, rate limits and session facts, and can go on from
 * where an earlier read stopped. parseFile seeds a State from the cached result while the bytes
 * read before are unchanged, passes the further lines to parseLine, then moves the State into the
 * outcome. Lines must come in file order: a turn context sets the model that later token counts
 * are booked under, and a count is a running total whose growth makes the usage. Calls on one
 * parser share its decoder and line record, so two reads must not overlap.
 */
#include "providers/codex/RolloutParser.h"

#include "base/Logging.h"
#include "base/Saturating.h"
#include "insights/SessionUsage.h"
#include "platform/LogReader.h"

#include <QStringView>

namespace quillmere::providers::codex {
namespace {

constexpr QStringView kSessionParserTag = u"SessionParser";
constexpr qsizetype kLoggedResetChars = 64;

// Makes a copy, which a text kept in State needs, because the view ends with the next decode().
QString rolloutString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QString> rolloutOptionalString(const std::optional<std::string_view>& text)
{
    return text ? std::optional<QString>(rolloutString(*text)) : std::nullopt;
}

qint64 inputPlusOutput(const CodexTokenUsage& usage)
{
    return base::saturatingAdd(usage.input, usage.output);
}

bool isZero(const CodexTokenUsage& usage)
{
    return usage == CodexTokenUsage{};
}

} // namespace

RolloutParser::State::State(base::Calendar calendar_, base::Instant fallbackDate_,
                            base::Instant now_)
    : calendar(std::move(calendar_))
    , fallbackDate(fallbackDate_)
    , now(now_)
{
}

// Puts back what the earlier read left, so that the next lines continue its running totals. A
// State field that must outlive a read needs restoring here, else a resumed file starts it from
// its default.
void RolloutParser::State::seed(const CachedFile& cached)
{
    const FileParseResult& result = cached.result;
    CodexTokenUsage totals = result.tokens;
    // The log's totals do not carry these three, so lastTotals holds them at 0 and their sums run
    // on in separate fields; parseFile joins the two again.
    totals.fastTokens = 0;
    totals.ultrafastTokens = 0;
    totals.premiumCost = 0.0;
    lastTotals = totals;
    fastTokens = result.tokens.fastTokens;
    ultrafastTokens = result.tokens.ultrafastTokens;
    premiumCost = result.tokens.premiumCost;
    modelCounts = cached.modelCounts;
    lastTurnModel = result.lastTurnModel;
    serviceTier = result.lastServiceTier.value_or(CodexServiceTier::Standard);
    meta = result.sessionMeta.value_or(CodexSessionMeta{});
    days = result.sessionDays.value_or(CodexDayUsage{});
    namedLimits.clear();
    for (const LoggedNamedLimit& limit : result.namedLimits.value_or(QList<LoggedNamedLimit>{})) {
        namedLimits.insert_or_assign(limit.limit.name, limit);
    }
    rateLimits = result.rateLimits;
    rateLimitsAt = result.rateLimitsAt;
    planType = result.planType;
    latestTimestamp = result.latestTimestamp;
    restartDay = result.restartDay;
    restartDayTokens = result.restartDayTokens.value_or(CodexTokenUsage{});
}

// Gives nullopt when the log cannot be read. `cached` may be null, and is used just while the
// digest for its parsedBytes still matches.
std::optional<RolloutParser::Outcome>
RolloutParser::parseFile(const QString& path, const CachedFile* cached, base::Instant fallbackDate,
                         std::optional<base::Instant> dayCutoff, base::Instant now,
                         const base::Calendar& calendar)
{
    // One open file for the check and the read it vouches for. Only an append keeps what was read
    // valid: a rollout whose bytes read before changed (rewritten in place, longer) is read again
    // from its start.
    const platform::LogFile log(path);
    // An entry without a digest (an older cache's) cannot tell: it is read again too.
    if (cached && log.edgeDigest(cached->parsedBytes) != cached->parsedDigest) {
        cached = nullptr;
    }
    State state(calendar, fallbackDate, now);
    if (cached) {
        state.seed(*cached);
    }
    const std::optional<qint64> end =
        log.readLines(cached ? cached->parsedBytes : 0, [this, &state](std::string_view line) {
            parseLine(line, line.size() + platform::kLogLinePadding, state);
        });
    if (!end) {
        return std::nullopt;
    }
    Outcome outcome;
    FileParseResult& result = outcome.result;
    result.tokens = state.lastTotals.value_or(CodexTokenUsage{});
    result.tokens.fastTokens = state.fastTokens;
    result.tokens.ultrafastTokens = state.ultrafastTokens;
    result.tokens.premiumCost = state.premiumCost;
    result.rateLimits = state.rateLimits;
    result.rateLimitsAt = state.rateLimitsAt;
    result.planType = state.planType;
    result.latestTimestamp = state.latestTimestamp;
    result.lastTurnModel = state.lastTurnModel;
    result.restartDay = state.restartDay;
    result.lastServiceTier = state.serviceTier;
    result.sessionMeta = state.meta;
    if (!state.namedLimits.empty()) {
        QList<LoggedNamedLimit> limits;
        for (const auto& [name, limit] : state.namedLimits) {
            limits.append(limit);
        }
        result.namedLimits = std::move(limits);
    }
    // Without a cutoff given, today and the 30 days before it stay: on 31 March the cutoff is the
    // start of 1 March. The cutoff day itself is kept, as lower_bound stops at the first key not
    // below it.
    const base::Instant cutoff =
        dayCutoff.value_or(calendar.startOfDay(calendar.addDays(calendar.startOfDay(now), -30)));
    if (cutoff.isFinite()) {
        state.days.erase(state.days.begin(), state.days.lower_bound(cutoff));
    }
    result.sessionDays = std::move(state.days);
    if (state.restartDay) {
        result.restartDayTokens = state.restartDayTokens;
    }
    outcome.modelCounts = std::move(state.modelCounts);
    outcome.parsedBytes = *end;
    // Taken for the same length as parsedBytes, since the next call checks the two together.
    outcome.parsedDigest = log.edgeDigest(*end);
    return outcome;
}

void RolloutParser::parseLine(std::string_view text, std::size_t capacity, State& state)
{
    ++m_linesRead;
    RolloutLine& line = m_line;
    if (!m_decoder.decode(text, capacity, !state.meta.firstPrompt, line)) {
        return;
    }
    const std::optional<base::Instant> time = line.timestamp;
    // The fallback date serves to choose a day for tokens; the activity times and latestTimestamp
    // need a time of the line's own.
    const base::Instant date = time.value_or(state.fallbackDate);
    if (time) {
        if (!state.meta.firstActivity || *state.meta.firstActivity > *time) {
            state.meta.firstActivity = time;
        }
        if (!state.meta.lastActivity || *state.meta.lastActivity < *time) {
            state.meta.lastActivity = time;
        }
    }
    // Has to come before the switch, which returns for response items, one of the two kinds that
    // carry a prompt.
    if (!state.meta.firstPrompt) {
        applyFirstPrompt(line, state);
    }
    if (!line.hasPayload) {
        return;
    }
    switch (line.type) {
    case RolloutLine::Type::TurnContext:
        if (line.model && !line.model->empty()) {
            // The model stays in force for the token counts that follow; an empty or missing one
            // leaves the previous model in place.
            countModel(*line.model, state);
            if (!state.lastTurnModel || *state.lastTurnModel != rolloutString(*line.model)) {
                state.lastTurnModel = rolloutString(*line.model);
            }
        }
        if (line.serviceTier) {
            state.serviceTier = codexServiceTierFromLogValue(rolloutString(*line.serviceTier));
        }
        return;
    case RolloutLine::Type::SessionMeta:
        if (line.model && !line.model->empty()) {
            // Counts the model without making it the current one, so prices and limit names still
            // follow the turn contexts.
            countModel(*line.model, state);
        }
        if (!state.meta.id && line.id && !line.id->empty()) {
            state.meta.id = rolloutString(*line.id);
        }
        if (!state.meta.cwd && line.cwd && !line.cwd->empty()) {
            state.meta.cwd = rolloutString(*line.cwd);
        }
        return;
    case RolloutLine::Type::EventMsg:
        break;
    default:
        return;
    }
    if (line.payloadType == std::optional<std::string_view>("thread_settings_applied")) {
        if (line.hasThreadSettingsTier) {
            // An explicit null (or any non-text) puts the tier back to standard.
            state.serviceTier =
                line.threadSettingsTier
                    ? codexServiceTierFromLogValue(rolloutString(*line.threadSettingsTier))
                    : CodexServiceTier::Standard;
        }
        return;
    }
    if (line.payloadType != std::optional<std::string_view>("token_count")) {
        return;
    }
    if (line.hasTotals) {
        applyTokens(line, date, state);
    }
    if (line.hasRateLimits) {
        applyRateLimits(line, state);
    }
    if (time) {
        // Takes the last stamped token count in file order, unlike lastActivity, which looks for
        // the greatest time over all decoded lines.
        state.latestTimestamp = time;
    }
}

void RolloutParser::countModel(std::string_view model, State& state)
{
    const QString name = rolloutString(model);
    qint64& count = state.modelCounts[name];
    count = base::saturatingAdd(count, 1);
}

// Runs while no prompt is stored. When cleanTitle gives nothing for a text, firstPrompt stays
// empty and later lines get their chance.
void RolloutParser::applyFirstPrompt(const RolloutLine& line, State& state)
{
    if (!line.hasPayload) {
        return;
    }
    using insights::SessionUsage;
    if (line.type == RolloutLine::Type::ResponseItem) {
        if (line.payloadType != std::optional<std::string_view>("message") ||
            line.role != std::optional<std::string_view>("user") || !line.contentIsObjectList) {
            return;
        }
        for (const std::string_view text : line.inputTexts) {
            if (std::optional<QString> title = SessionUsage::cleanTitle(rolloutString(text))) {
                state.meta.firstPrompt = std::move(title);
                return;
            }
        }
    } else if (line.type == RolloutLine::Type::EventMsg) {
        if (line.payloadType == std::optional<std::string_view>("user_message") && line.message) {
            state.meta.firstPrompt = SessionUsage::cleanTitle(rolloutString(*line.message));
        }
    }
}

// Books the growth since the last count under the line's day. With last totals of input 1000 and
// output 200, a line with 1500 and 260 adds 500 and 60 to the day; on the fast tier that makes 560
// fast tokens.
void RolloutParser::applyTokens(const RolloutLine& line, base::Instant date, State& state)
{
    CodexTokenUsage totals;
    totals.input = line.totals[0];
    totals.cachedInput = line.totals[1];
    totals.output = line.totals[2];
    totals.reasoningOutput = line.totals[3];
    totals.cacheWrite = line.totals[4];
    const base::Instant day = state.day.dayOf(date, state.calendar);
    // Must run before lastTotals is replaced, and uses the same test as tokenDelta. The tier sums
    // belong to the current run of counters, so they start again at 0, while the days already
    // booked stay.
    if (state.lastTotals && inputPlusOutput(totals) < inputPlusOutput(*state.lastTotals)) {
        state.fastTokens = 0;
        state.ultrafastTokens = 0;
        state.premiumCost = 0.0;
        state.restartDay = day;
        state.restartDayTokens = CodexTokenUsage{};
    }
    CodexTokenUsage delta = tokenDelta(state.lastTotals, totals);
    state.lastTotals = totals;
    // A repeated count adds nothing and creates no entry for its day.
    if (isZero(delta)) {
        return;
    }
    const qint64 tierTokens = inputPlusOutput(delta);
    if (state.serviceTier == CodexServiceTier::Fast) {
        delta.fastTokens = tierTokens;
    } else if (state.serviceTier == CodexServiceTier::Ultrafast) {
        delta.ultrafastTokens = tierTokens;
    }
    const QString model = state.lastTurnModel.value_or(QString());
    // Prices are looked up again when the model or the day changes, and lines in between reuse the
    // last lookup. Before the first turn context the model name is empty.
    if (!state.pricedModel || *state.pricedModel != model || state.pricedDay != day) {
        state.pricing = ModelPricing::pricing(model, date, state.calendar);
        state.pricedModel = model;
        state.pricedDay = day;
    }
    const double premium = state.pricing.premiumCost(delta, state.serviceTier, line.lastInput);
    // A NaN or infinity would stick in the running sum and in the day's sum, so it counts as 0.
    delta.premiumCost = std::isfinite(premium) ? premium : 0.0;
    state.fastTokens = base::saturatingAdd(state.fastTokens, delta.fastTokens);
    state.ultrafastTokens = base::saturatingAdd(state.ultrafastTokens, delta.ultrafastTokens);
    state.premiumCost += delta.premiumCost;
    state.days[day] += delta;
    // The restarting line is included, because restartDay was set above: after 1200 tokens, a
    // count of 60 restarts and adds 60 here.
    if (state.restartDay && *state.restartDay == day) {
        state.restartDayTokens += delta;
    }
}

// Sends the reading to the main limits or, when namedLimitName gives a name, to that name's entry.
// Later lines replace earlier ones in both places.
void RolloutParser::applyRateLimits(const RolloutLine& line, State& state)
{
    const CodexRateLimitWindow primary =
        decodeWindow(line.primary ? &*line.primary : nullptr, state.now);
    const CodexRateLimitWindow secondary =
        decodeWindow(line.secondary ? &*line.secondary : nullptr, state.now);
    const std::optional<QString> limitId = rolloutOptionalString(line.limitId);
    const std::optional<QString> name =
        namedLimitName(limitId, rolloutOptionalString(line.limitName), state.lastTurnModel);
    if (!name) {
        state.rateLimits = CodexRateLimits::fromWindows(primary, secondary);
        state.rateLimitsAt = line.timestamp;
        if (line.planType && !line.planType->empty()) {
            state.planType = rolloutString(*line.planType);
        }
        return;
    }
    // An empty named reading is ignored, so it cannot wipe the one stored under that name.
    if (primary.isEmpty() && secondary.isEmpty()) {
        return;
    }
    CodexNamedLimit limit{*name, limitId.value_or(QString()), primary, secondary};
    state.namedLimits.insert_or_assign(*name, LoggedNamedLimit{std::move(limit), line.timestamp});
}

// Clamps each counter by itself: from input 100 and output 50 to 90 and 80 the sum rises from 150
// to 170, so it is no restart, and the delta is 0 input and 30 output.
CodexTokenUsage RolloutParser::tokenDelta(const std::optional<CodexTokenUsage>& previous,
                                          const CodexTokenUsage& current)
{
    if (!previous) {
        return current;
    }
    if (inputPlusOutput(current) < inputPlusOutput(*previous)) {
        return current; // the log's counters restarted
    }
    // Counters are 0 or more, so a difference cannot overflow.
    const auto minus = [](qint64 now, qint64 before) { return std::max<qint64>(now - before, 0); };
    CodexTokenUsage delta;
    delta.input = minus(current.input, previous->input);
    delta.cachedInput = minus(current.cachedInput, previous->cachedInput);
    delta.output = minus(current.output, previous->output);
    delta.reasoningOutput = minus(current.reasoningOutput, previous->reasoningOutput);
    delta.cacheWrite = minus(current.cacheWrite, previous->cacheWrite);
    return delta;
}

// Gives nullopt for the main account's limits. An id or name that is missing or reads codex counts
// as main; when both do, the current model decides, and one with reserve in its name, in upper or
// lower case, goes under the reserve limit.
std::optional<QString> RolloutParser::namedLimitName(const std::optional<QString>& limitId,
                                                     const std::optional<QString>& limitName,
                                                     const std::optional<QString>& model)
{
    static const QString kCodex = QStringLiteral("codex");
    static const QString kReserve = QStringLiteral("GPT Reserve");
    const bool idIsMain = !limitId || *limitId == kCodex;
    const bool nameIsMain = !limitName || *limitName == kCodex;
    if (idIsMain && nameIsMain) {
        if (model && model->contains(QLatin1StringView("reserve"), Qt::CaseInsensitive)) {
            return kReserve;
        }
        return std::nullopt;
    }
    // The name is preferred to the id: id codex with name gpt-reserve gives GPT Reserve, while id
    // extra without a name gives extra.
    const QString candidate = !nameIsMain ? *limitName : *limitId;
    if (candidate.isEmpty()) {
        return std::nullopt;
    }
    if (candidate == QLatin1StringView("gpt-reserve")) {
        return kReserve;
    }
    return candidate;
}

// A missing window decodes to the default one, which applyRateLimits can test with isEmpty(). A
// missing percentage or length becomes 0.
CodexRateLimitWindow RolloutParser::decodeWindow(const RolloutWindow* window, base::Instant now)
{
    if (!window) {
        return CodexRateLimitWindow{};
    }
    CodexRateLimitWindow decoded;
    decoded.rawUsedPercent = window->usedPercent.value_or(0.0);
    decoded.windowMinutes = window->windowMinutes.value_or(0);
    const RolloutWindow::Reset* reset = nullptr;
    // Takes the first spelling present, in the order of the slots. A null counts as present and
    // hides the spellings after it.
    for (const RolloutWindow::Reset& candidate : window->resets) {
        if (candidate.kind != RolloutWindow::Reset::Kind::Absent) {
            reset = &candidate;
            break;
        }
    }
    using ResetKind = RolloutWindow::Reset::Kind;
    // A number or text is final even when it gives no valid time; a null, array, object or boolean
    // falls through to the relative seconds, which count from `now`.
    if (reset && reset->kind == ResetKind::Number) {
        decoded.resetsAt =
            platform::withinCalendarYears(base::Instant::fromSecondsSince1970(reset->number));
    } else if (reset && reset->kind == ResetKind::Text) {
        decoded.resetsAt = parseRolloutTimestamp(reset->text);
    } else if (window->resetAfterSecondsInteger) {
        decoded.resetsAt = platform::withinCalendarYears(
            now + static_cast<double>(*window->resetAfterSecondsInteger));
    } else if (window->resetAfterSeconds) {
        decoded.resetsAt = platform::withinCalendarYears(now + *window->resetAfterSeconds);
    }
    // Reports a reset that was there but led to no time; a null made good by relative seconds
    // stays silent, and so does a window with no reset member.
    if (!decoded.resetsAt && reset) {
        QString value;
        QString type;
        switch (reset->kind) {
        case ResetKind::Null:
            value = QStringLiteral("<null>");
            type = QStringLiteral("Null");
            break;
        case ResetKind::Number:
            value = QString::number(reset->number);
            type = QStringLiteral("Number");
            break;
        default:
            value = rolloutString(reset->text).left(kLoggedResetChars);
            type = rolloutString(reset->typeName);
            break;
        }
        base::consoleLine(kSessionParserTag, QStringLiteral("Could not parse resets_at: ") + value +
                                                 QStringLiteral(" (type: ") + type +
                                                 QStringLiteral(")"));
    }
    return decoded;
}

} // namespace quillmere::providers::codex
