#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::system {

// One local notification as the program asks for it. A request whose identifier is already
// pending or shown replaces that one. Texts are plain text, never markup.
struct NotificationRequest {
    QString identifier;
    QString title;
    QString subtitle; // may be empty
    QString body;
    QString threadIdentifier;                  // groups related notices; may be empty
    std::optional<base::Instant> deliveryDate; // absent: at once
    // The desktop's notification sound; a silent notice asks the desktop to play none.
    bool playsSound = true;

    bool operator==(const NotificationRequest&) const = default;

    QJsonObject toJson() const;
    // std::nullopt when a key is missing or holds the wrong type.
    static std::optional<NotificationRequest> fromJson(const QJsonObject& json);
};

} // namespace quillmere::system
