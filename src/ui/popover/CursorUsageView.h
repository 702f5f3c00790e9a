#pragma once

#include "ui/kit/UsageCard.h"
#include "ui/kit/UsageDetailRow.h"
#include "ui/popover/PopoverCardStack.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers::cursor {
class CursorSignInService;
class CursorUsageViewModel;
} // namespace quillmere::providers::cursor

namespace quillmere::ui {

// One row of the "Spending Details" card; a divider goes before a row that asks for one.
using CursorDetailRow = kit::UsageDetail;

// What the popover and the pinned window show for one Cursor account: a sign-in card while the
// account cannot be read (an added account signed out, or Cursor's own sign-in encrypted), a
// waiting note while no session is found, the plan's cards followed by the local activity
// cards, the activity cards alone while no limit is known, or a placeholder; the refresh
// footer closes every state. Rebuilt whenever the view model changes. Main thread; the view
// model, `preferences` and `signIn` must outlive the view.
class CursorUsageView : public QWidget {
    Q_OBJECT

public:
    enum class Content { signedOut, encrypted, waiting, plan, activityOnly, noData };

    CursorUsageView(providers::cursor::CursorUsageViewModel& model, base::Preferences& preferences,
                    providers::cursor::CursorSignInService& signIn, popover::CardStackPlace place,
                    bool showForecast, QWidget* parent = nullptr);

    static Content content(const providers::cursor::CursorUsageViewModel& model);
    // The ids of the plan layout's cards, in standard order.
    static QStringList planCardIDs(const providers::cursor::CursorUsageViewModel& model);
    static kit::UsageCardContent
    planCardContent(const providers::cursor::CursorUsageViewModel& model, bool showForecast);
    static QList<CursorDetailRow> detailRows(const providers::cursor::CursorUsageViewModel& model);
    // "0%" at or below 0, one decimal below 1 ("0.4%"), else the nearest whole number, halves
    // away from zero ("13%" for 12.5).
    static QString formatCursorPercent(double percent);

private:
    void rebuild();
    QWidget* signInCard(bool encrypted);
    QWidget* waitingNote();
    QWidget* emptyNote(const QString& title);
    QList<core::PopoverCard> planCards();
    QWidget* planCard(QWidget* parent);
    QWidget* detailsCard(QWidget* parent);
    QWidget* footer();

    providers::cursor::CursorUsageViewModel& m_model; // outlives the view
    base::Preferences& m_preferences;                 // outlives the view
    providers::cursor::CursorSignInService& m_signIn; // the program's
    popover::CardStackPlace m_place;
    bool m_showForecast = true;
    QVBoxLayout* m_layout = nullptr;
    std::optional<Content> m_shown;
};

} // namespace quillmere::ui
