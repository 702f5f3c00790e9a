#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere::activity {

// Pieces the activity window and its sheets share. Main thread.

// The application font at `points`, with `weight`.
QFont activityFont(double points, QFont::Weight weight = QFont::Normal);
// A label in `font`, in the secondary (0.6) or tertiary (0.4) text colour when asked.
enum class TextTone { Primary, Secondary, Tertiary };
QLabel* activityLabel(const QString& text, const QFont& font, TextTone tone, QWidget* parent);
// The same for a figure: its digits in cells of one width, so figures line up and hold still.
QLabel* activityFigure(const QString& text, const QFont& font, TextTone tone, QWidget* parent);

// "1 active day", "0 active days", "12 active days".
QString activeDayCount(qint64 days);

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

// The "Share" button of a page, with its symbol.
QPushButton* pageShareButton(QWidget* parent);

// A row of equal cells, each a figure (value) over its label.
QWidget* figureRow(const QList<QPair<QString, QString>>& figures, double valueSize,
                   QWidget* parent);

// A scrolling page filling `host`: its content column is padded 28 on every side. Whenever the
// page's layout changes, the window showing it widens until the page fits across it with room
// for the vertical scroll bar, and cannot be made narrower than that; it is never narrowed.
struct ScrollPage {
    QWidget* page = nullptr;
    QVBoxLayout* column = nullptr;
};
ScrollPage scrollPage(QWidget* host, int spacing);
// The page's title over its subtitle, added to `header`; returns the subtitle.
QLabel* addPageTitles(QHBoxLayout* header, const QString& title, double titleSize,
                      const QString& subtitle, QWidget* page);
// A holder for sections that are rebuilt: `sections` receives its layout.
QWidget* sectionHolder(int spacing, QVBoxLayout*& sections, QWidget* parent);
// The values of the figure rows below `holder`, in order.
QStringList figureValues(const QWidget& holder);
// A tool's display name, or the identifier itself when it names no known tool.
QString toolName(const QString& toolID);
// A tool's accent colour; nullopt when the identifier names no known tool.
std::optional<QColor> toolColor(const QString& toolID);
// Deletes every widget and item of `layout`.
void clearSections(QVBoxLayout* layout);

} // namespace quillmere::activity
