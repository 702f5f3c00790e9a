#pragma once

#include "base/Instant.h"
#include "history/DailyUsageEntry.h"
#include "providers/codex/CodexBankedResets.h"
#include "ui/kit/CardPanel.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLocale;

namespace quillmere::ui::popover {

// The banked-resets card of the Codex stack: the account's banked resets with a "Use" button
// each and an inline confirmation before one is spent, and the reset history merged from the
// account's banked history, early resets seen on its own windows and public announcements.
// It spends nothing by itself and fetches nothing: the two actions go to the account.
// Main thread.
class CodexBankedResetsCard : public kit::CardPanel {
    Q_OBJECT

public:
    static constexpr qsizetype kShownHistoryRows = 12;
    // A detected reset this close to a banked reset's use is that use.
    static constexpr double kDetectedMatchSeconds = 900.0;

    struct Inputs {
        providers::codex::CodexBankedResetInventory inventory;
        std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>> bankedHistory;
        QList<history::AdditionalUsageReset> detectedProviderResets;
        QList<providers::codex::CodexGlobalResetAnnouncement> globalAnnouncements;
        bool isLoading = false;
        bool isLoadingGlobalAnnouncements = false;
        bool isUsing = false;
        std::optional<QString> message;
        std::optional<QString> globalMessage;
        std::function<QCoro::Task<>()> onShowHistory;
        std::function<void(providers::codex::CodexBankedReset)> onUse;
    };

    // The card's own passing state. The host keeps it across its rebuilds; nothing stores it.
    struct ViewState {
        bool showsHistory = false;
        std::optional<QString> confirmingResetID;
        double chevronAngle = 0.0; // how far the history chevron has turned, 0 to 90 degrees
    };

    struct TimelineItem {
        QString id;
        base::Instant date;
        QString label;
        std::optional<QString> badge;
        std::optional<QUrl> sourceURL;
        std::optional<QString> sourceTitle;

        bool operator==(const TimelineItem&) const = default;
    };

    // The merged history, newest first; equal dates keep banked, detected, global order.
    static QList<TimelineItem>
    timeline(const std::optional<QList<providers::codex::CodexBankedResetHistoryEvent>>& banked,
             const QList<history::AdditionalUsageReset>& detected,
             const QList<providers::codex::CodexGlobalResetAnnouncement>& global);
    // The resets whose status is exactly "available", in inventory order.
    static QList<providers::codex::CodexBankedReset>
    availableResets(const providers::codex::CodexBankedResetInventory& inventory);
    // "Full reset" for the two whole-limit types, else "Usage reset".
    static QString resetTitle(const QString& resetType);
    // Whether the locale writes the month before the day, and uses a 12-hour clock.
    static bool monthFirst(const QLocale& locale);
    static bool usesTwelveHourClock(const QLocale& locale);

    // `state` is shared with the host, which then clears the confirmation when the card leaves
    // the screen (the card is torn down at each of the host's redraws); without one the card
    // keeps its own and clears it when hidden.
    explicit CodexBankedResetsCard(Inputs inputs, std::shared_ptr<ViewState> state = nullptr,
                                   QWidget* parent = nullptr);

    const ViewState& viewState() const { return *m_state; }
    // The user's actions, as the buttons call them.
    void pressUse(const QString& resetID);
    void pressCancel();
    void pressUseReset();
    void toggleHistory();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    QWidget* header(QWidget* parent);
    QWidget* resetRow(const providers::codex::CodexBankedReset& reset, QWidget* parent);
    QWidget* confirmation(const providers::codex::CodexBankedReset& reset, QWidget* parent);
    QWidget* historyToggle(QWidget* parent);
    QWidget* timelineRow(const TimelineItem& item, QWidget* parent);

    const Inputs m_inputs;
    const std::shared_ptr<ViewState> m_state;
    const bool m_ownsState;
    QWidget* m_body = nullptr;
};

} // namespace quillmere::ui::popover
