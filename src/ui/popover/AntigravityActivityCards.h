#pragma once

#include "base/Instant.h"
#include "ui/popover/TokenDetail.h"

#include <QColor>
#include <QList>
#include <QString>

#include <utility>

class QWidget;

namespace quillmere::base {
class Calendar;
class Preferences;
} // namespace quillmere::base
namespace quillmere::providers::antigravity {
struct AntigravityActivitySummary;
class AntigravityUsageViewModel;
} // namespace quillmere::providers::antigravity

namespace quillmere::ui::antigravity {

// The bodies of Antigravity's activity cards ("tokenUsage", "topSessions", "usageBySource",
// "today", "recentActivity") and of "modelUsage". Every figure of the first five is estimated
// from the transcripts, and the cards say so. Main thread.

struct ActivityCard {
    QString title;
    QString icon;
};

// The title and symbol of the card `id`.
ActivityCard activityCard(const QString& id);
// The body of the card `id`; nullptr for an id that is none of these cards.
QWidget* activityCardContent(const QString& id,
                             providers::antigravity::AntigravityUsageViewModel& model,
                             base::Preferences& preferences, QWidget* parent);

// Per-product tokens of today and the 6 days before, most first.
QList<std::pair<QString, qint64>>
sourceTotals(const providers::antigravity::AntigravityActivitySummary& summary, base::Instant now);
// The "Token Usage" figures: today, this month, 7 and 30 days, the month's models.
popover::TokenDetail tokenDetail(const providers::antigravity::AntigravityActivitySummary& summary,
                                 base::Instant now, const base::Calendar& calendar);
// Green below 50, yellow below 75, orange below 90, else red.
QColor usageColor(double percent);

} // namespace quillmere::ui::antigravity
