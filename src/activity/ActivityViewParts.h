#pragma once

#include <QFont>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;

namespace quillmere::activity {

// Pieces the activity window and its sheets share. Main thread.

// The application font at `points`, with `weight`.
QFont activityFont(double points, QFont::Weight weight = QFont::Normal);
// A label in `font`, in the secondary (0.6) or tertiary (0.4) text colour when asked.
enum class TextTone { Primary, Secondary, Tertiary };
QLabel* activityLabel(const QString& text, const QFont& font, TextTone tone, QWidget* parent);

// The full weekday name of `weekday` (1 = Sunday … 7 = Saturday), "—" when there is none.
QString weekdayName(std::optional<int> weekday);

// A rounded panel filled with the window text colour at a low opacity.
class ActivityPanel : public QFrame {
    Q_OBJECT

public:
    ActivityPanel(double radius, double opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const double m_radius;
    const double m_opacity;
};

// One choice out of a few labelled segments. Emits chosen() when the user picks another.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    SegmentedPicker(const QStringList& labels, int width, QWidget* parent = nullptr);

    int selectedIndex() const;
    void setSelectedIndex(int index);
    QList<QAbstractButton*> segments() const;

Q_SIGNALS:
    void chosen(int index);

private:
    QButtonGroup* m_group = nullptr;
};

// The achievement chips in a wrapping row: each title on a capsule outline, with the
// description as its tool tip when `withHelp`.
QWidget* achievementChips(const QStringList& ids, double horizontalPadding, double verticalPadding,
                          bool withHelp, QWidget* parent);

// A figure over its label, as the summary rows show them.
QWidget* figureCell(const QString& value, const QString& label, double valueSize, QWidget* parent);

} // namespace quillmere::activity
