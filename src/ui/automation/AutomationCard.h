#pragma once

#include "ui/kit/CardPanel.h"
#include "widgets/publisher/AutomationInput.h"

#include <QColor>
#include <QString>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::automation {

class AutomationSection;

// The Claude popover's automation card: a header, the "Claude Code" share row split between
// work the user started and automated work, then the automation section. Holds no data of its
// own; rebuilt by its host. Main thread; `preferences` must outlive the card.
class AutomationCard : public ui::kit::CardPanel {
    Q_OBJECT

public:
    AutomationCard(const AutomationInput& input, const QColor& accentColor,
                   base::Preferences& preferences, QWidget* parent = nullptr);

    AutomationSection* section() const { return m_section; }
    // "Share of this week", or "Share of the last 7 days" for the rolling period.
    static QString shareTitle(const QString& periodLabel);

private:
    AutomationSection* m_section = nullptr;
};

} // namespace quillmere::automation
