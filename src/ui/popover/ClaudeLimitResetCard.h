#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "ui/kit/CardPanel.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::ui {

// The saved limit resets of a Claude account: one row per group with its count and expiry, the
// week's advice under them, and a link to the web page where a reset is spent. The program only
// shows resets. Built anew on every redraw; main thread.
class ClaudeLimitResetCard : public kit::CardPanel {
    Q_OBJECT

public:
    ClaudeLimitResetCard(QList<providers::claude::ClaudeLimitResetGroup> groups,
                         std::optional<QString> advice, base::Instant now,
                         QWidget* parent = nullptr);

    static QUrl usagePageURL();
    // The row's date: with the year when it is another year, with the time under seven days.
    static QString untilText(base::Instant expiry, base::Instant now,
                             const base::Calendar& calendar = base::Calendar());
    // "Expires …" or "All 3 expire …"; nullopt without an expiry.
    static std::optional<QString>
    expiryPhrase(const providers::claude::ClaudeLimitResetGroup& group, base::Instant now,
                 const base::Calendar& calendar = base::Calendar());
    // The detail, the expiry phrase and the fixed sentence, one per line.
    static QString helpText(const providers::claude::ClaudeLimitResetGroup& group,
                            base::Instant now, const base::Calendar& calendar = base::Calendar());
};

} // namespace quillmere::ui
