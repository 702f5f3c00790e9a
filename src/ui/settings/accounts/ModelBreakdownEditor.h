#pragma once

#include "core/ToolID.h"
#include "ui/kit/Spring.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere::services {
class ModelVisibilityPreferences;
}

namespace quillmere::ui::settings {

class SettingsSwitch;

// The foldable list of a tool's models in its settings pane: one switch per model (on while the
// model counts in the token breakdown) with its message count, and "Show all models" while any
// is hidden. Shows nothing without models. Follows the stored choice. Main thread; the
// preferences outlive the editor.
class ModelBreakdownEditor : public QWidget {
    Q_OBJECT

public:
    // While the number of models changes, the summary counts to its new figures along this.
    static constexpr kit::Spring kCountSpring{0.32, 1.0};
    // Opening and closing from the label blend in, and the list slides, over this long.
    static constexpr int kExpandMilliseconds = 350;

    struct Row {
        QString id;
        QString name;
        qint64 count = 0;

        bool operator==(const Row&) const = default;
    };

    ModelBreakdownEditor(services::ModelVisibilityPreferences& preferences, core::ToolID tool,
                         QMap<QString, qint64> breakdown, QWidget* parent = nullptr);

    // The models of the breakdown and the hidden ones (a hidden model without messages counts
    // 0), those with a label only, by count descending and then by name.
    static QList<Row> rows(const QMap<QString, qint64>& breakdown, const QSet<QString>& excluded);
    // "7", or "5 of 7" while some are hidden.
    static QString summary(const QList<Row>& rows, const QSet<QString>& excluded);
    // "1 msg", "0 msgs", "12 msgs".
    static QString countText(qint64 count);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The summary it settles on, and whether it is counting there.
    QString summaryText() const;
    bool isCounting() const;
    QList<SettingsSwitch*> switches() const { return m_switches; }
    // Null while no model is hidden.
    QPushButton* showAllButton() const { return m_showAll; }
    // The height the list takes under the label: part of its full height while it opens or
    // closes, 0 while shut.
    int listHeight() const;

private:
    void rebuild();
    // Counts `label` from the figures shown to the new ones.
    static void countSummary(QLabel& label, qsizetype fromVisible, qsizetype fromTotal,
                             qsizetype visible, qsizetype total);

    services::ModelVisibilityPreferences& m_preferences;
    const core::ToolID m_tool;
    const QMap<QString, qint64> m_breakdown;
    bool m_expanded = false;
    // Whether the list was open when last built, to slide only when that changes.
    bool m_builtExpanded = false;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr; // child, rebuilt whole
    QString m_summary;
    // The summary's figures as last set, for counting from them.
    qsizetype m_visible = 0;
    qsizetype m_total = 0;
    QLabel* m_summaryLabel = nullptr;
    QWidget* m_list = nullptr; // in m_content; null while shut
    QList<SettingsSwitch*> m_switches;
    QPushButton* m_showAll = nullptr;
};

} // namespace quillmere::ui::settings
