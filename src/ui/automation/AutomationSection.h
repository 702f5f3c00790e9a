#pragma once

#include "widgets/publisher/AutomationInput.h"

#include <QString>
#include <QWidget>

#include <optional>

class QToolButton;
class QVBoxLayout;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::ui::kit {
class SpringAnimation;
}

namespace quillmere::automation {

// The automated cost's share of all Claude Code cost, 0 ... 1; 0 when nothing was spent.
double automatedCostShare(const ClaudeAutomation::Summary& summary);

// How much of one period's Claude Code work ran on its own: a headline and a caption, and, once
// opened, the session counts and the costliest automations with their share of the week. The
// open state is the stored "QM.automation.expanded", shared by every section. `scale` (0 ... 1)
// is Claude Code's share of the week's usage; `codeLimit` its share of a weekly limit in
// percent, when the host knows one. Main thread; `preferences` must outlive the section.
class AutomationSection : public QWidget {
    Q_OBJECT

public:
    // The headline's three runs; the figure is set off in the primary style.
    struct Headline {
        QString lead;
        QString figure;
        QString tail;

        QString text() const { return lead + figure + tail; }
        bool operator==(const Headline&) const = default;
    };

    AutomationSection(AutomationInput input, double scale, std::optional<double> codeLimit,
                      int topShown, base::Preferences& preferences, QWidget* parent = nullptr);

    bool isExpanded() const;
    bool showsAllTop() const { return m_showsAllTop; }
    // Opens or closes the list here and in every other section.
    void toggleExpanded();
    void toggleShowsAllTop();
    // How far the details chevron stands turned: 0 closed, 180 open.
    double chevronDegrees() const { return m_presence * 180.0; }

    // Percent of the weekly limit spent on automation; none below 0.1 or without a limit figure.
    static std::optional<double> weeklyLimitShare(const AutomationInput& input, double scale,
                                                  std::optional<double> codeLimit);
    static Headline headline(const AutomationInput& input, double scale,
                             std::optional<double> codeLimit);
    static QString caption(const AutomationInput& input, double scale,
                           std::optional<double> codeLimit);
    // "<0.1%", "2.5%", "11%".
    static QString percentText(double percent);
    // Top rows beyond `topShown` plus the automations beyond the top list.
    static qint64 hiddenCount(const ClaudeAutomation::Summary& summary, int topShown);

private:
    QWidget* summaryBlock();
    void rebuildList();
    void clearList();
    // Slides the list towards open (1) or closed (0) from where it stands.
    void moveList(double target);
    void setPresence(double presence);
    void setChevron();
    QWidget* automationRow(const QString& label, std::optional<qint64> runs, double cost,
                           QWidget* parent) const;

    const AutomationInput m_input;
    const double m_scale;
    const std::optional<double> m_codeLimit;
    const int m_topShown;
    base::Preferences& m_preferences;
    bool m_showsAllTop = false;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QToolButton* m_details = nullptr;
    ui::kit::SpringAnimation* m_motion = nullptr; // child, made on the first toggle
    double m_presence = 0.0;                      // 0 closed … 1 open, as drawn
    bool m_shownExpanded = false;
    bool m_built = false;
};

} // namespace quillmere::automation
