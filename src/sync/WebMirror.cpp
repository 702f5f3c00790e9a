/*
 * Sends or deletes this computer's record and decides when a failed request may be tried again.
 * saveRecord and removeRecord both ask mayStart, then mark a request as out; the store's answer
 * clears that mark and leads to handleSuccess or, unless the upload is dropped, handleFailure. A
 * failure goes through decide, whose verdict sets the stop, the next attempt time or the record
 * flag. No timer runs here: a waiting upload goes out only when saveRecord is called again after
 * the back-off.
 */
#include "sync/WebMirror.h"

#include "base/Clock.h"
#include "base/Preferences.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcWebMirror, "quillmere.sync.WebMirror")

namespace quillmere::sync {

namespace {

constexpr double kFirstBackOff = 60.0;
constexpr double kLongestBackOff = 1800.0;
constexpr int kMostNonNetworkFailures = 7;
constexpr int kPartialFailure = 2;
constexpr int kUnknownItem = 11;

bool isNetworkCode(int code)
{
    return code == 3 || code == 4;
}

bool isStopCode(int code)
{
    static constexpr int kStopCodes[] = {5, 8, 9, 10, 12, 18, 19, 24, 25, 32, 36};
    return std::find(std::begin(kStopCodes), std::end(kStopCodes), code) != std::end(kStopCodes);
}

} // namespace

WebMirror::WebMirror()
    : WebMirror(Environment{})
{
}

WebMirror::WebMirror(Environment environment)
    : m_environment(environment)
{
    if (!m_environment.records) {
        m_environment.records = &system::CloudRecordStore::shared();
    }
    if (!m_environment.preferences) {
        m_environment.preferences = &base::Preferences::shared();
    }
    if (!m_environment.clock) {
        m_environment.clock = &base::Clock::system();
    }
}

WebMirror& WebMirror::shared()
{
    static WebMirror mirror;
    return mirror;
}

// Works on its arguments alone. The counts are those before this failure, so one is added here;
// handleFailure raises the stored counts only for a retry.
WebMirror::Decision WebMirror::decide(const system::CloudRecordError& error, bool isRemoval,
                                      int failureCount, int nonNetworkFailureCount)
{
    Decision decision;
    decision.networkError = error.isDatabaseError && isNetworkCode(error.code);
    const int failures = failureCount + 1;
    const int nonNetwork = nonNetworkFailureCount + (decision.networkError ? 0 : 1);
    system::CloudRecordError effective = error;
    // A partial failure only wraps the errors of single items, so the first item's error is judged
    // in its place.
    if (error.isDatabaseError && error.code == kPartialFailure && !error.itemErrors.isEmpty() &&
        error.itemErrors.first().isDatabaseError) {
        effective = error.itemErrors.first();
    }
    // The first failure gives k = 0 and 60 s, the fifth 960 s; the sixth would give 1920 s and is
    // capped at 1800 s. The clamp keeps the power small however long the failures go on.
    const int k = std::clamp(failures - 1, 0, 11);
    const double backOff = std::min(kFirstBackOff * std::pow(2.0, k), kLongestBackOff);
    if (effective.isDatabaseError) {
        if (isStopCode(effective.code)) {
            decision.kind = Decision::Kind::stop;
            return decision;
        }
        if (isNetworkCode(effective.code)) {
            decision.delay = backOff;
            return decision;
        }
        if (effective.code == kUnknownItem && isRemoval) {
            decision.kind = Decision::Kind::done;
            return decision;
        }
    }
    // With seven earlier failures that were not network errors this one makes eight, and 8 > 7
    // stops. The test comes before the requested wait, so a retry-after cannot prolong the series.
    if (nonNetwork > kMostNonNetworkFailures) {
        decision.kind = Decision::Kind::stop;
        return decision;
    }
    if (effective.isDatabaseError && effective.retryAfter && *effective.retryAfter > 0.0) {
        decision.delay = std::min(*effective.retryAfter, kLongestBackOff);
        return decision;
    }
    decision.delay = backOff;
    return decision;
}

bool WebMirror::mayStart(base::Instant now) const
{
    return m_environment.records->isAvailable() && !m_inFlight && !m_stopped &&
           !(now < m_nextAttemptAt);
}

void WebMirror::saveRecord(base::Instant now)
{
    if (!pendingUpload || !mayStart(now)) {
        return;
    }
    // Taken out before sending, so a pending upload found when the answer comes must be a newer
    // one.
    const Upload upload = *pendingUpload;
    pendingUpload.reset();
    m_inFlight = true;
    // Set before the answer, so the flag also stands when the save reached the database but its
    // reply was lost.
    m_environment.preferences->setBool(kHasRecordKey, true);
    const system::CloudRecord record{
        kRecordType,         upload.machineID, QString::fromUtf8(upload.envelope),
        upload.machineLabel, upload.pushedAt,  QStringLiteral("mac")};
    m_environment.records->save(record, [this, upload](const auto& error) {
        m_inFlight = false;
        if (!error) {
            handleSuccess();
            qCInfo(lcWebMirror) << "web: saved" << upload.envelope.size() << "bytes";
            return;
        }
        // An unset switch is not equal to false, so until setSwitchOn is called a failed save is
        // kept.
        if (m_switchOn == false) {
            return; // switched off meanwhile: the record is dropped
        }
        if (!pendingUpload) {
            pendingUpload = upload; // a newer upload is never replaced
        }
        handleFailure(*error, false);
    });
}

void WebMirror::removeRecord(const QString& machineID, base::Instant now)
{
    // Unlike an upload, a refused removal is not remembered: the caller has to ask again.
    if (!mayStart(now)) {
        return;
    }
    m_inFlight = true;
    m_environment.records->remove(machineID, [this](const auto& error) {
        m_inFlight = false;
        if (!error) {
            m_environment.preferences->setBool(kHasRecordKey, false);
            handleSuccess();
            qCInfo(lcWebMirror) << "web: removed this computer's record";
            return;
        }
        handleFailure(*error, true);
    });
}

void WebMirror::resetRetryState()
{
    m_stopped = false;
    m_failureCount = 0;
    m_nonNetworkFailureCount = 0;
    m_nextAttemptAt = base::Instant::distantPast();
}

void WebMirror::handleSuccess()
{
    m_failureCount = 0;
    m_nonNetworkFailureCount = 0;
    m_nextAttemptAt = base::Instant::distantPast();
}

void WebMirror::handleFailure(const system::CloudRecordError& error, bool isRemoval)
{
    const Decision decision = decide(error, isRemoval, m_failureCount, m_nonNetworkFailureCount);
    switch (decision.kind) {
    case Decision::Kind::stop:
        m_stopped = true;
        qCWarning(lcWebMirror).noquote()
            << "web: stopped until the web setting changes (" + error.description + ")";
        return;
    case Decision::Kind::done:
        m_environment.preferences->setBool(kHasRecordKey, false);
        return;
    case Decision::Kind::retry:
        ++m_failureCount;
        if (!decision.networkError) {
            ++m_nonNetworkFailureCount;
        }
        // Counted from the moment the failure arrives, not from the request's start, so a slow
        // request does not use up its own wait.
        m_nextAttemptAt = m_environment.clock->now() + decision.delay;
        qCWarning(lcWebMirror).noquote()
            << QStringLiteral("web: request failed (%1), next try in %2 s")
                   .arg(error.description)
                   .arg(static_cast<qint64>(decision.delay));
        return;
    }
}

} // namespace quillmere::sync
