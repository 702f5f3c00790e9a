#pragma once

#include "providers/claude/pool/UsagePoolSummary.h"
#include "ui/kit/CardPanel.h"

#include <QColor>
#include <QPointer>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace quillmere::ui::popover {

// The popover card of the usage pool: combined use and pace of the pooled subscriptions and the
// one to use now. It only displays; its content is rebuilt from the summary on every change.
// Main thread.
class UsagePoolCard : public ui::kit::CardPanel {
    Q_OBJECT

public:
    explicit UsagePoolCard(providers::claude::UsagePoolSummary summary, QWidget* parent = nullptr);

    const providers::claude::UsagePoolSummary& summary() const { return m_summary; }
    void setSummary(const providers::claude::UsagePoolSummary& summary);

    // "43%": the value rounded half away from zero.
    static QString percentText(double value);
    // "On pace" below 2 points either way, else "+5% over pace" or "8% under pace".
    static QString paceText(double pointsAhead);
    // Red at the High level, orange at Middle, green otherwise.
    static QColor levelColor(providers::claude::UsagePoolLevel level);
    // Green below 50 %, yellow below 75 %, orange below 90 %, red from there on.
    static QColor barColor(double usedPercent);

private:
    void rebuild();
    void addHeader(QVBoxLayout* layout);
    void addCombined(QVBoxLayout* layout);
    void addRecommendation(QVBoxLayout* layout,
                           const providers::claude::UsagePoolMemberSummary& member);

    providers::claude::UsagePoolSummary m_summary;
    QPointer<QWidget> m_body; // replaced on every rebuild
};

} // namespace quillmere::ui::popover
