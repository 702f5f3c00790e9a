#pragma once

#include "base/Instant.h"
#include "core/ConnectionDoctorOutcome.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace quillmere::providers::codex {
class CodexUsageViewModel;
}
namespace quillmere::services {
class ModelVisibilityPreferences;
}

namespace quillmere::ui::settings {

class CodexReadoutChoices;
class CodexTokenFolders;
class ModelBreakdownEditor;
class SettingsView;

// The Codex rows of the provider pane: the readout choices, the token-history folders, the
// model breakdown while token details are on, the notification switches and, once Codex has
// connected, the connection's check, sign-out and sign-in. Rows come and go with the observed
// state; values live in the preferences and the view model. Main thread; the view outlives the
// section.
class CodexSection : public QWidget {
    Q_OBJECT

public:
    CodexSection(SettingsView& view, providers::codex::CodexUsageViewModel& codex,
                 QWidget* parent = nullptr);

    // The section of the view's Codex view model; null without one.
    static QWidget* make(SettingsView& view);

    // Whether a browser sign-in started at `since` repaired the connection: only a reading
    // taken since then counts, without an error, and only once.
    static bool signInReconnected(bool connected, bool hasError,
                                  std::optional<core::ConnectionDoctorOutcome> outcome,
                                  std::optional<base::Instant> lastUpdated, base::Instant since);
    // The connection row's sign-in: the browser sign-in, then "Reconnected" when it repaired.
    static QCoro::Task<>
    signInAndReportRepair(QPointer<providers::codex::CodexUsageViewModel> codex);

    // The rows shown now, by their search anchors (tests and search).
    QStringList rowTitles() const;
    bool showsRepairRow() const { return m_repairRow != nullptr; }
    // Null while token details are off or no model has been seen.
    ModelBreakdownEditor* breakdownEditor() const;
    CodexReadoutChoices& readoutChoices() const { return *m_readouts; }
    CodexTokenFolders& tokenFolders() const { return *m_folders; }

private:
    // Which optional rows are shown; the rows are laid out again only when it changes.
    struct Shape {
        bool breakdown = false;
        bool connected = false;

        bool operator==(const Shape&) const = default;
    };

    Shape currentShape() const;
    void rebuild();
    QWidget* breakdownRow();
    void refreshBreakdown();
    QWidget* repairRow();

    SettingsView& m_view;
    providers::codex::CodexUsageViewModel& m_codex;
    services::ModelVisibilityPreferences* m_visibility = nullptr; // child
    // Kept across layouts, so an open picker or alert survives a new reading.
    CodexReadoutChoices* m_readouts = nullptr;
    CodexTokenFolders* m_folders = nullptr;
    QPointer<QWidget> m_rows;
    std::optional<Shape> m_shape;
    QWidget* m_breakdownRow = nullptr; // inside m_rows
    QPointer<ModelBreakdownEditor> m_editor;
    QHash<QString, qint64> m_shownBreakdown;
    QWidget* m_repairRow = nullptr; // inside m_rows
};

} // namespace quillmere::ui::settings
