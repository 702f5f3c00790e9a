#include "system/NotificationRequest.h"

#include "base/Json.h"

namespace quillmere::system {

namespace {

constexpr QLatin1StringView kIdentifier{"identifier"};
constexpr QLatin1StringView kTitle{"title"};
constexpr QLatin1StringView kSubtitle{"subtitle"};
constexpr QLatin1StringView kBody{"body"};
constexpr QLatin1StringView kThreadIdentifier{"threadIdentifier"};
constexpr QLatin1StringView kDeliveryDate{"deliveryDate"};
constexpr QLatin1StringView kPlaysSound{"playsSound"};

} // namespace

QJsonObject NotificationRequest::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kIdentifier, identifier);
    writer.set(kTitle, title);
    writer.set(kSubtitle, subtitle);
    writer.set(kBody, body);
    writer.set(kThreadIdentifier, threadIdentifier);
    if (deliveryDate) {
        writer.setInstant1970(kDeliveryDate, *deliveryDate);
    }
    writer.set(kPlaysSound, playsSound);
    return writer.object();
}

std::optional<NotificationRequest> NotificationRequest::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    NotificationRequest request;
    request.identifier = reader.requiredString(kIdentifier);
    request.title = reader.requiredString(kTitle);
    request.subtitle = reader.requiredString(kSubtitle);
    request.body = reader.requiredString(kBody);
    request.threadIdentifier = reader.requiredString(kThreadIdentifier);
    request.deliveryDate = reader.optionalInstant1970(kDeliveryDate);
    // Requests kept before notices chose their sound rang.
    request.playsSound = reader.optionalBool(kPlaysSound).value_or(true);
    if (!reader.ok() || request.identifier.isEmpty()) {
        return std::nullopt;
    }
    return request;
}

} // namespace quillmere::system
