#include "system/RecordingNotificationCenter.h"

#include "base/Clock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

class RecordingNotificationCenterTest : public ::testing::Test {
protected:
    NotificationRequest request(const char* identifier, std::optional<double> inSeconds) const
    {
        NotificationRequest made{QString::fromLatin1(identifier),
                                 QStringLiteral("Title"),
                                 {},
                                 QStringLiteral("Body"),
                                 {},
                                 std::nullopt};
        if (inSeconds) {
            made.deliveryDate = clock.now() + *inSeconds;
        }
        return made;
    }

    base::Status add(const NotificationRequest& notice)
    {
        return QCoro::waitFor(center.add(notice)).status;
    }

    base::ManualClock clock;
    RecordingNotificationCenter center{clock};
};

TEST_F(RecordingNotificationCenterTest, DeliversAtOnceOrAtTheDeliveryDate)
{
    ASSERT_TRUE(add(request("now", std::nullopt)));
    ASSERT_TRUE(add(request("later", 60)));
    EXPECT_EQ(center.deliveredNotifications(), QList{request("now", std::nullopt)});
    EXPECT_EQ(center.pendingRequests().size(), 1);

    clock.advance(60);

    EXPECT_TRUE(center.pendingRequests().isEmpty());
    EXPECT_EQ(center.deliveredNotifications().size(), 2);
    EXPECT_EQ(center.added().size(), 2);
}

TEST_F(RecordingNotificationCenterTest, AnImmediateRequestReplacesAPendingOneWithItsIdentifier)
{
    ASSERT_TRUE(add(request("expiry", 3600)));
    ASSERT_TRUE(add(request("expiry", std::nullopt)));

    clock.advance(3600);

    EXPECT_TRUE(center.pendingRequests().isEmpty());
    EXPECT_EQ(center.deliveredNotifications().size(), 1);
}

TEST_F(RecordingNotificationCenterTest, RefusesARequestWithoutIdentifier)
{
    const base::Status status = add(request("", std::nullopt));

    EXPECT_EQ(status.message(), QStringLiteral("A notification needs an identifier."));
    EXPECT_TRUE(center.deliveredNotifications().isEmpty());
}

} // namespace
} // namespace quillmere::system
