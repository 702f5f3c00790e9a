#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QPalette;
class QVariantAnimation;
class QVBoxLayout;

namespace quillmere::ui::settings {

// The settings window's text sizes are given as the platform's points at a 13-point system
// font; here they scale with the desktop's own font, so a larger desktop font enlarges them all.
QFont settingsFont(double points, QFont::Weight weight = QFont::Normal);

// A label whose colour is the window text at `opacity`, re-read whenever the palette changes (a
// switch between light and dark). Wraps by default, so its text is never cut. Main thread.
class SettingsLabel : public QLabel {
    Q_OBJECT

public:
    SettingsLabel(const QString& text, double points, QFont::Weight weight = QFont::Normal,
                  double opacity = 1.0, QWidget* parent = nullptr);

    // A fixed colour in place of the window text.
    void setColor(const QColor& color);
    // Back to the window text (at the label's opacity).
    void clearColor();
    void setOpacity(double opacity);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolor();

    double m_opacity;
    std::optional<QColor> m_color;
};

// A full-width one-point rule in the hairline colour.
class SettingsDivider : public QWidget {
    Q_OBJECT

public:
    explicit SettingsDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A faint surface behind a list or a box: the primary colour at 5 % (or `fillOpacity`) on a
// rounded rectangle, outlined 1 point inside its edge in the colour `outline` gives for the
// palette of the moment, when given one. Painted, not styled: a style sheet would keep the
// texts on it from following the window between light and dark.
class SettingsFaintSurface : public QWidget {
    Q_OBJECT

public:
    explicit SettingsFaintSurface(double cornerRadius, QWidget* parent = nullptr);
    SettingsFaintSurface(double cornerRadius, double fillOpacity,
                         std::function<QColor(const QPalette&)> outline, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const double m_cornerRadius;
    const double m_fillOpacity = 0.05;
    const std::function<QColor(const QPalette&)> m_outline;
};

// The column a pane lays its cards in: 16 points at the sides and bottom, 8 on top, 16
// between cards.
QVBoxLayout* settingsPaneColumn(QWidget& content);

// Marks `view` as a place settings search can reveal: it is found by `anchor` (the visible
// title of its row or card) and lights up while the window's flash names that anchor. `outset`
// reaches the highlight beyond the view (negative: inside it). Main thread.
void markSettingsAnchor(QWidget& view, const QString& anchor, int outset);
// The anchor `view` carries, if any.
std::optional<QString> settingsAnchor(const QWidget& view);
// The anchors of the views under `root`, in the order of its children.
QStringList settingsAnchorsIn(const QWidget& root);
// Lights the anchored views under `root` whose anchor is `flash`, and dims the others: a spring
// as one lights, an ease-out as it dims; `animate` false switches at once. Under `reduceMotion`
// the light only fades, with no change of size.
void applySettingsFlash(QWidget& root, const std::optional<QString>& flash, bool animate,
                        bool reduceMotion);
// The scale of a highlight at `level` (0 dark, 1 lit): 1.04 dark, its own size lit.
double settingsHighlightScale(double level, bool reduceMotion);
// Whether the anchored view is lit now.
bool isSettingsAnchorLit(const QWidget& view);
// The animation running on the anchored view's highlight, if any.
QVariantAnimation* settingsAnchorMotion(const QWidget& view);

// Shows the pop-up `popup` over the settings as a popover of `anchor`: centred above it, below
// it where the screen has no room above, and kept within the screen. Main thread.
void showPopoverAt(QWidget& popup, const QWidget& anchor);

// The property the settings view sets on itself while the desktop asks for reduced motion.
inline constexpr char kReduceMotionProperty[] = "quillmereReduceMotion";
// Whether `view` sits in a settings view that runs without animations; false outside one.
bool settingsReduceMotion(const QWidget& view);

// A rounded card, with an optional small upper-case header above it; a card with a header is a
// search anchor of that header as given. Rows go into body().
class SettingsCard : public QWidget {
    Q_OBJECT

public:
    explicit SettingsCard(const std::optional<QString>& header, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return m_body; }

private:
    QVBoxLayout* m_body = nullptr; // owned by the card's surface
};

// A switch: a capsule with a knob, blue when on (or the tint it is given). Checkable; `toggled`
// reports a user's change.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The colour of the track while on; none: blue.
    void setTint(std::optional<QColor> tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_tint;
};

// A titled row: the title at the left, `trailing` at the right, and a hairline below it unless
// it is the last row of its card. The row is a search anchor of its title.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    SettingsRow(const QString& title, bool isLast, QWidget* trailing, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    // Puts `detail` on a line of its own under the title line, across the row's width.
    void addDetail(QWidget* detail);

private:
    const QString m_title;
    QVBoxLayout* m_column = nullptr;
};

// A column of rows, each padded by `hPad` and `vPad`, with a hairline between rows.
class DividedRows : public QWidget {
    Q_OBJECT

public:
    DividedRows(int hPad, int vPad, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    int rowCount() const { return m_rows; }

private:
    QVBoxLayout* m_layout = nullptr;
    const int m_hPad;
    const int m_vPad;
    int m_rows = 0;
};

// A label and a switch side by side, the label taking the width: a plain toggle in row form.
QWidget* spreadSwitchRow(const QString& label, SettingsSwitch* toggle, QWidget* parent);

} // namespace quillmere::ui::settings
