/*
 * Checks OptionalInstant and OptionalBytes against the std::optional they convert from and to. The
 * cases turn on edge values: instant zero and an empty array count as present, while an instant
 * holding NaN counts as absent.
 */
#include "base/CompactOptional.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace quillmere::base {
namespace {

TEST(CompactOptionalTest, AnInstantReadsAsTheOptionalItWasMadeFrom)
{
    const OptionalInstant none;
    const OptionalInstant zero(Instant{0});
    const OptionalInstant fromOptional(std::optional<Instant>(Instant{5}));

    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(none.value_or(Instant{7}), Instant{7});
    EXPECT_EQ(static_cast<std::optional<Instant>>(none), std::nullopt);
    EXPECT_TRUE(zero.has_value());
    EXPECT_EQ(*zero, Instant{0});
    EXPECT_EQ(fromOptional, Instant{5});
    EXPECT_EQ(static_cast<std::optional<Instant>>(fromOptional), Instant{5});
    // Zero is a present value like any other, so none must not compare equal to it.
    EXPECT_NE(none, zero);
    EXPECT_EQ(none, OptionalInstant(std::nullopt));
}

TEST(CompactOptionalTest, AnInstantThatIsNotANumberReadsAsNone)
{
    const OptionalInstant notANumber(Instant{std::numeric_limits<double>::quiet_NaN()});

    EXPECT_FALSE(notANumber.has_value());
}

TEST(CompactOptionalTest, AnEmptyOrNullArrayGivenIsPresentAndEmpty)
{
    const OptionalBytes none;
    // Presence must not be read from QByteArray's own null state: a null array comes back present,
    // equal to the empty one and unlike none.
    const OptionalBytes null{QByteArray()};
    const OptionalBytes empty{QByteArray("", 0)};
    const OptionalBytes label{QByteArray("Deploy")};

    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(null.has_value());
    EXPECT_TRUE(null->isEmpty());
    EXPECT_EQ(null, empty);
    EXPECT_NE(none, empty);
    EXPECT_EQ(label, QByteArray("Deploy"));
    EXPECT_EQ(OptionalBytes(std::optional<QByteArray>(std::nullopt)), none);
}

} // namespace
} // namespace quillmere::base
