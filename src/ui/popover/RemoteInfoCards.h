#pragma once

#include "ui/kit/CardPanel.h"
#include "widgets/contract/WidgetInfoCard.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::ui::popover {

// A card another computer published, drawn as it came: an optional title line, then each row's
// label and value with its detail, a faint divider before each row that starts a group. Its
// reset groups are not drawn here. Texts are plain text. Main thread.
class RemoteInfoCard : public kit::CardPanel {
    Q_OBJECT

public:
    explicit RemoteInfoCard(widgets::WidgetInfoCard card, QWidget* parent = nullptr);

    const widgets::WidgetInfoCard& card() const { return m_card; }

private:
    const widgets::WidgetInfoCard m_card;
};

// The meters another computer published (label and value text each, a count's or an amount's
// note under its row) and, when given, the plan row last. Main thread.
class RemoteDetailsCard : public kit::CardPanel {
    Q_OBJECT

public:
    RemoteDetailsCard(QList<widgets::WidgetMeter> meters, std::optional<QString> plan,
                      QWidget* parent = nullptr);
};

// The "Plan" row: the word on the left, the plan text on the right in medium weight, wrapping
// in the room the word leaves.
QWidget* planRow(const QString& plan, QWidget* parent);

} // namespace quillmere::ui::popover
