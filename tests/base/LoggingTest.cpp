/*
 * Checks that fingerprint gives the first 12 hex digits of a SHA-256, the same for text as for
 * bytes, and a dash for empty input.
 */
#include "base/Logging.h"

#include <gtest/gtest.h>

namespace quillmere::base {
namespace {

TEST(LoggingTest, FingerprintIsTheStartOfSha256)
{
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223...
    EXPECT_EQ(fingerprint(QStringView(u"abc")), QStringLiteral("ba7816bf8f01"));
    EXPECT_EQ(fingerprint(QByteArrayView("abc")), QStringLiteral("ba7816bf8f01"));
    EXPECT_EQ(fingerprint(QStringView(u"")), QStringLiteral("-"));
    EXPECT_EQ(fingerprint(QByteArrayView()), QStringLiteral("-"));
}

} // namespace
} // namespace quillmere::base
