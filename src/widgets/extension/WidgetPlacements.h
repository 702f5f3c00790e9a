#pragma once

#include "widgets/extension/WidgetTimeline.h"

#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace quillmere::widgets::extension {

// One widget the user placed on the desktop.
struct WidgetPlacement {
    QString id; // made when placed; names the widget in the host's memory only
    WidgetKind kind = WidgetKind::Accounts;
    WidgetFamily family = WidgetFamily::Medium;
    QJsonObject configuration; // the kind's intent, as its toJson() writes it
    QPoint position;

    bool operator==(const WidgetPlacement&) const = default;
};

// Where a widget saved at `saved` shows on `screens` (their available areas): where it was saved
// while at least half of it lies on them; otherwise inside the screen holding most of it, or the
// nearest one when none holds any, moved no further than needed and `margin` in from the edges
// where it fits. A place saved under another scale or on a screen since unplugged so comes back
// in sight. No screens: where it was saved.
QPoint shownPosition(const QRect& saved, const QList<QRect>& screens, int margin);

// The placed widgets in $XDG_CONFIG_HOME/quillmere/widgets.json, written atomically. A file
// that does not decode is set aside (kept next to it for the user) and reads as nothing placed,
// so a bad file never keeps the host from starting. Plain value over the file system.
class WidgetPlacementStore {
public:
    // `path` defaults to <config folder>/widgets.json.
    WidgetPlacementStore();
    explicit WidgetPlacementStore(QString path);

    QString path() const { return m_path; }

    struct Loaded {
        QList<WidgetPlacement> placements;
        std::optional<QString> problem; // a sentence when the file was set aside
    };
    Loaded load() const;
    // false (and logged) when the file cannot be written.
    bool save(const QList<WidgetPlacement>& placements) const;

private:
    QString m_path;
};

} // namespace quillmere::widgets::extension
