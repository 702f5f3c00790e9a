#pragma once

#include "widgets/contract/WidgetCardExtras.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::ui::popover {

// Which cards the page of an account measured on another computer shows, and in which order:
// the tool's standard order, rearranged by the card order that computer published. Pure.
namespace RemotePageCards {

// What the mirrored record offers.
struct Reading {
    QString toolID;
    QStringList limits; // card ids of the limit rows
    std::optional<widgets::WidgetCardExtras> extras;
    bool drawsRate = false;
    bool hasDailyHistory = false;
    bool hasSyncedTokens = false;
    bool hasSyncedSessions = false;
    bool hasDetails = false;
    bool weeklyPace = false;
    bool weekCurrent = false;

    bool operator==(const Reading&) const = default;
};

// The tools whose own page already carries their details; no "details" card for them.
const QSet<QString>& toolsWithOwnDetails();

// At least one of the five session lists has a row.
bool hasTopSessions(const widgets::WidgetTopSessions& sessions);

// The card ids the reading supports, in display order, without repeats.
QStringList visibleCards(const Reading& reading);
// The tool's standard order; may name cards the reading cannot show, and repeat one.
QStringList standardOrder(const Reading& reading);
// The ids of the extras' info cards in order, each once.
QStringList infoCardKeys(const Reading& reading);

} // namespace RemotePageCards
} // namespace quillmere::ui::popover
