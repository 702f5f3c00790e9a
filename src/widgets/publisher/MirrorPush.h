#pragma once

#include "base/Instant.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::sync {
struct MirrorEnvelope;
}
namespace quillmere::system {
class CloudKeyValueStore;
}
namespace quillmere::widgets {
struct WidgetPayload;
struct WidgetToolSnapshot;
} // namespace quillmere::widgets

namespace quillmere::widgets::publisher {

namespace CompanionCards {
struct CardContext;
}

// "claude:work:57:2:1:30000010": record key, percent cut to a whole number (0 when not finite),
// danger level, connected, reset in whole minutes since 1970 or -1.
QString mirrorLine(const WidgetToolSnapshot& record);
// The records' lines joined by "|", then "#rem:" and the remaining choice, then "#en:" and the
// sorted enabled ids.
QString mirrorSignature(const WidgetPayload& payload);

// Offers each pass's payload to the user's other computers and phone as this computer's mirror
// envelope, while someone reads it: the mirror setting is on and the phone looked in within 30
// days or another computer within 7. Sends at once when records or enabled tools change, after
// 30 s when only figures change, else every 180 s (45 s in live mode); removes the envelope once
// when nobody reads it. Main thread; everything given must outlive it.
class MirrorPush {
public:
    static inline const QString kMirrorEnabledKey = QStringLiteral("QM.pro.iCloudMirrorEnabled");
    static inline const QString kMachineIDKey = QStringLiteral("QM.mirror.machineID");
    static inline const QString kWebEnabledKey = QStringLiteral("QM.web.publishEnabled");
    static inline const QString kWebRecordKey = QStringLiteral("QM.web.hasRecord");
    static inline const QString kPhoneSeenKey = QStringLiteral("QM.coord.phoneSeenAt");
    static constexpr double kReaderCacheSeconds = 600.0;
    static constexpr double kFigureSpacing = 30.0;
    static constexpr double kHeartbeat = 180.0;
    static constexpr double kLiveHeartbeat = 45.0;

    struct Inputs {
        const WidgetPayload& payload;
        QList<QString> toolOrder;
        QMap<QString, QString> accountKeys;
        bool liveMode = false;
        // Where the phone's card extras are built from, each time an envelope is sent; both
        // must be given, else the envelope carries none.
        const app::AppViewModel* app = nullptr;
        const CompanionCards::CardContext* cards = nullptr;
    };
    using Publish = std::function<std::optional<int>(const sync::MirrorEnvelope&, base::Instant)>;

    MirrorPush(base::Clock& clock, base::Preferences& preferences,
               system::CloudKeyValueStore& cloud, Publish publish);

    void push(const Inputs& inputs, const QString& machineLabel);
    // The sync folder came back, or another stands in its place: the envelope may be gone with
    // it, so the next pass sends it again. A reader known before still counts: it writes its
    // stamp again as it sees the folder back, perhaps after that pass.
    void folderReturned(base::Instant now);

    // The mirror setting: on while unset.
    bool mirrorEnabled() const;
    // This computer's mirror id, made once and kept in the preferences.
    QString machineID();
    // Whether the phone looked in within 30 days (a stamp that is not a finite number: never).
    bool phoneRecentlySeen(base::Instant now) const;

private:
    bool hasRecentReader(base::Instant now);
    void stopPushing(bool pushEnvelope);

    base::Clock& m_clock;
    base::Preferences& m_preferences;
    system::CloudKeyValueStore& m_cloud;
    Publish m_publish;
    std::optional<base::Instant> m_lastPushAt;
    QString m_contentSignature;
    QString m_shapeSignature;
    bool m_pushing = true; // an envelope left by an earlier run counts as pushed
    std::optional<bool> m_webSetting;
    std::optional<std::pair<base::Instant, bool>> m_readerCache;
};

} // namespace quillmere::widgets::publisher
