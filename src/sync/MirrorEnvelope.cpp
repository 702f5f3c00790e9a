#include "sync/MirrorEnvelope.h"

#include <QSet>

namespace quillmere::sync {

std::optional<int> MirrorEnvelope::publish(const MirrorEnvelope& /*envelope*/,
                                           base::Instant /*now*/)
{
    return 0;
}

bool MirrorEnvelope::hasRecentReader(const QString& /*machineID*/, base::Instant /*now*/)
{
    return false;
}

QList<QString> providerOrder(const QList<widgets::WidgetToolSnapshot>& records,
                             const QList<QString>& toolIDs)
{
    QList<QString> order;
    QSet<QString> seen;
    const auto add = [&](const widgets::WidgetToolSnapshot& record) {
        const QString key = record.id();
        if (!seen.contains(key)) {
            seen.insert(key);
            order.append(key);
        }
    };
    for (const QString& tool : toolIDs) {
        for (const widgets::WidgetToolSnapshot& record : records) {
            if (record.toolID == tool) {
                add(record);
            }
        }
    }
    for (const widgets::WidgetToolSnapshot& record : records) {
        add(record);
    }
    return order;
}

widgets::WidgetPayload mirrorView(const widgets::WidgetPayload& payload)
{
    const QSet<QString> listed(payload.enabledToolIDs.cbegin(), payload.enabledToolIDs.cend());
    widgets::WidgetPayload view = payload;
    view.tools.clear();
    for (const widgets::WidgetToolSnapshot& record : payload.tools) {
        if (listed.contains(record.id())) {
            view.tools.append(record);
        }
    }
    view.sparklines.removeIf(
        [&listed](const auto& entry) { return !listed.contains(entry.key()); });
    view.dashboards.removeIf(
        [&listed](const auto& entry) { return !listed.contains(entry.key()); });
    if (view.primarySparklineToolID && !listed.contains(*view.primarySparklineToolID)) {
        view.primarySparklineToolID.reset();
    }
    return view;
}

widgets::WidgetPayload attachingExtras(const widgets::WidgetPayload& payload,
                                       const QMap<QString, widgets::WidgetCardExtras>& extras)
{
    widgets::WidgetPayload attached = payload;
    for (const widgets::WidgetToolSnapshot& record : payload.tools) {
        const auto found = extras.constFind(record.id());
        if (found != extras.cend()) {
            attached.dashboards[record.id()].extras = *found;
        }
    }
    return attached;
}

} // namespace quillmere::sync
