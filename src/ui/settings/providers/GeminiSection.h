#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace quillmere::providers {
enum class GeminiDisplayMode;
}
namespace quillmere::providers::gemini {
class GeminiUsageViewModel;
} // namespace quillmere::providers::gemini
namespace quillmere::services {
class ModelVisibilityPreferences;
}

namespace quillmere::ui::settings {

class MenuBarReadouts;
class SettingsView;

// The Gemini rows of the provider pane: what the menu-bar item shows (one picker, or the column
// block with a left and a right picker once the quota offers columns), "Show token details" with
// the model breakdown it reveals, and "Usage notifications". Rows come and go with the observed
// state; values live in the view model and the preferences. Main thread; the view and the view
// model outlive the section.
class GeminiSection : public QWidget {
    Q_OBJECT

public:
    GeminiSection(SettingsView& view, providers::gemini::GeminiUsageViewModel& gemini,
                  QWidget* parent = nullptr);

    // The section of the view's Gemini view model; null without one.
    static QWidget* make(SettingsView& view);

    // The right readout two columns suggest for a left one: the token count beside a percent,
    // else the percent with its pace.
    static std::optional<QString> suggestedRight(const QString& left);
    // How the settings change Gemini's two readouts.
    static MenuBarReadouts readouts(providers::gemini::GeminiUsageViewModel& gemini,
                                    SettingsView& view);

    // The rows shown now, by their search anchors and picker titles (tests and search).
    QStringList rowTitles() const;

private:
    void rebuild();
    QWidget* displayPickers();

    SettingsView& m_view;
    providers::gemini::GeminiUsageViewModel& m_gemini;
    services::ModelVisibilityPreferences* m_models = nullptr; // child
    QPointer<QWidget> m_rows;
    QString m_shape; // what the rows were built for
};

} // namespace quillmere::ui::settings
