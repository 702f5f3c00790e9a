/*
 * Swaps TZ on construction and puts it back on destruction, calling tzset() after each change so
 * the C library takes it up.
 */
#include "support/LocalTimeZone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace quillmere::testing {

LocalTimeZone::LocalTimeZone(const char* ianaId)
    : m_saved(qEnvironmentVariableIsSet("TZ") ? std::optional<QByteArray>(qgetenv("TZ"))
                                              : std::nullopt)
{
    EXPECT_TRUE(QTimeZone(ianaId).isValid()) << ianaId << " is not a zone this computer knows";
    qputenv("TZ", ianaId);
    tzset();
}

LocalTimeZone::~LocalTimeZone()
{
    // Empty optional means TZ was unset, which differs from set but empty.
    if (m_saved) {
        qputenv("TZ", *m_saved);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

} // namespace quillmere::testing
