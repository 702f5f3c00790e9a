/*
 * Answers a pane's title, destination, symbol and accent from one static table, in which the
 * numeric value of the kind is the row index. A pane with a tool takes its title and destination
 * from the tool instead. fromDestination() goes the other way, from a string to a pane, by the
 * tool prefix or by a scan of the same table.
 */
#include "ui/settings/SettingsPane.h"

#include "ui/settings/SettingsPalette.h"

#include <array>

namespace quillmere::ui::settings {
namespace {

struct PaneRow {
    SettingsPane::Kind kind;
    const char* title;
    const char* destination; // nullptr: none
    const char* symbol;
    // A function rather than a colour: accent() calls it when asked.
    QColor (*accent)();
};

// Rows must stand in the order of SettingsPane::Kind, since paneRow() indexes by the kind's value:
// UsagePool is 5 and so is its row. A new kind needs its row at the same position and a larger
// array size.
const std::array<PaneRow, 14>& paneRows()
{
    using Kind = SettingsPane::Kind;
    static const std::array<PaneRow, 14> rows{{
        {Kind::General, "General", "general", "gearshape.fill", &SettingsPalette::stone},
        {Kind::Pacing, "Pacing", "pacing", "gauge.with.needle", &SettingsPalette::green},
        {Kind::ProvidersOrder, "Order & Visibility", "order", "slider.horizontal.3",
         &SettingsPalette::indigo},
        {Kind::Provider, "", nullptr, "", &SettingsPalette::stone},
        {Kind::MultiAccount, "Multi-Account", "multiAccount", "person.2.fill",
         &SettingsPalette::teal},
        {Kind::UsagePool, "Usage Pool", "usagePool", "rectangle.3.group", &SettingsPalette::violet},
        {Kind::Community, "Activity", "community", "chart.bar.fill", &SettingsPalette::green},
        {Kind::Account, "Account", "account", "person.crop.circle.fill", &SettingsPalette::orange},
        {Kind::Network, "Network", "network", "network", &SettingsPalette::sky},
        {Kind::Agents, "Use with your agent", "agents", "terminal.fill", &SettingsPalette::clay},
        {Kind::Updates, "About", nullptr, "info.circle.fill", &SettingsPalette::stone},
        {Kind::About, "About", "about", "info.circle.fill", &SettingsPalette::stone},
        {Kind::Notifications, "Notifications", "notifications", "bell.badge.fill",
         &SettingsPalette::rose},
        {Kind::Debug, "Debug", "debug", "hammer.fill", &SettingsPalette::clay},
    }};
    return rows;
}

const PaneRow& paneRow(SettingsPane::Kind kind)
{
    // at() checks the range, so a kind beyond the table throws instead of reading past its end.
    return paneRows().at(static_cast<std::size_t>(kind));
}

const QLatin1StringView kProviderPrefix{"provider:"};

} // namespace

QString SettingsPane::title() const
{
    // A Provider pane whose tool is not set falls through to its table row, which has an empty
    // title.
    if (kind == Kind::Provider && tool) {
        return core::displayName(*tool);
    }
    return QString::fromUtf8(paneRow(kind).title);
}

std::optional<QString> SettingsPane::destination() const
{
    if (kind == Kind::Provider && tool) {
        return kProviderPrefix + core::toRaw(*tool);
    }
    const char* destination = paneRow(kind).destination;
    if (!destination) {
        return std::nullopt;
    }
    return QString::fromUtf8(destination);
}

QString SettingsPane::symbol() const
{
    return QString::fromUtf8(paneRow(kind).symbol);
}

QColor SettingsPane::accent() const
{
    return paneRow(kind).accent();
}

std::optional<SettingsPane> SettingsPane::fromDestination(const std::optional<QString>& destination)
{
    if (!destination) {
        return of(Kind::Updates);
    }
    if (destination->startsWith(kProviderPrefix)) {
        const std::optional<core::ToolID> tool =
            core::toolIDFromRaw(QStringView(*destination).mid(kProviderPrefix.size()));
        // An unknown tool ends the search here; the table is not tried for a string with the
        // prefix.
        if (!tool) {
            return std::nullopt;
        }
        return provider(*tool);
    }
    for (const PaneRow& row : paneRows()) {
        // Rows without a destination are skipped, so no string leads to Updates: "about" opens
        // About, though both have the same title.
        if (row.destination && *destination == QLatin1String(row.destination)) {
            return of(row.kind);
        }
    }
    return std::nullopt;
}

} // namespace quillmere::ui::settings
