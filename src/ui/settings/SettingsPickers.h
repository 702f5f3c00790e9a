#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QEvent;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace quillmere::ui::kit {
class SlidingList;
}

namespace quillmere::ui::settings {

class SettingsLabel;

// A pressable tile: a preview box over the option's name, blue-bordered while selected. Every
// press runs the action, also on the selected tile. A tile that is not enabled ignores presses
// and is drawn at 40 %.
class OptionTile : public QAbstractButton {
    Q_OBJECT

public:
    // `preview` becomes the tile's child; `fixedBoxHeight` replaces the box's 14-point padding.
    OptionTile(const QString& label, QWidget* preview, QWidget* parent = nullptr,
               std::optional<int> fixedBoxHeight = std::nullopt);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString label() const { return m_label; }
    // Space above and below the preview (14 unless set).
    void setBoxPadding(int padding);
    // The caption's size in points (12 unless set).
    void setCaptionPoints(double points);
    // Where the preview sits in a box of fixed height (at the top unless set).
    void setPreviewAlignment(Qt::Alignment alignment);
    // Keeps the caption on one line: it shrinks to `minimumScale` of its size, then is cut.
    void fitCaptionOnOneLine(double minimumScale);
    QLabel* caption() const { return m_caption; }
    QWidget* preview() const { return m_preview; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    const QString m_label;
    QWidget* m_box = nullptr;
    QVBoxLayout* m_boxLayout = nullptr;
    QWidget* m_preview = nullptr;
    // A wrapping SettingsLabel, or a one-line kit::ElidedLabel once fitted.
    QLabel* m_caption = nullptr;
    double m_captionPoints = 12;
    bool m_selected = false;
};

// A row of equal tiles with a symbol over a short label, one selected: the value equal to the
// current selection. Pressing a tile calls onChoose with its value, every time.
class TileSegmentedPicker : public QWidget {
    Q_OBJECT

public:
    struct Option {
        QString value;
        QString label;
        QString icon; // a symbol name
    };

    TileSegmentedPicker(const QList<Option>& options, QWidget* parent = nullptr);

    void setSelection(const QString& value);
    QString selection() const { return m_selection; }
    std::function<void(const QString&)> onChoose;

    // The tiles, in option order (for tests and search).
    QList<QAbstractButton*> tiles() const { return m_tiles; }
    // Which tile is drawn selected; none when the selection matches no option.
    std::optional<int> selectedIndex() const;

private:
    QList<Option> m_options;
    QList<QAbstractButton*> m_tiles;
    QString m_selection;
};

// A one-line row with a title and the current choice that unfolds a list of options below it.
// Choosing an option that differs from the selection calls onChoose; any choice folds the list.
class SpreadPicker : public QWidget {
    Q_OBJECT

public:
    struct Option {
        QString value;
        QString label;
    };

    SpreadPicker(const QString& title, const QList<Option>& options, QWidget* parent = nullptr);

    void setSelection(const QString& value);
    QString selection() const { return m_selection; }
    // The label of the first option equal to the selection; empty when none is.
    QString selectedLabel() const;
    bool isExpanded() const { return m_expanded; }
    // Unfolds or folds the option list; while the picker is on screen the list comes down from
    // under the header fading in, and goes back up fading out.
    void setExpanded(bool expanded);
    // Whether the list is still unfolding or folding.
    bool isFolding() const { return !m_fold.isNull(); }
    // The click on an option.
    void choose(const QString& value);
    std::function<void(const QString&)> onChoose;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void fold();

    QList<Option> m_options;
    QString m_selection;
    bool m_expanded = false;
    SettingsLabel* m_value = nullptr;
    kit::SlidingList* m_list = nullptr;
    QWidget* m_chevron = nullptr;
    QList<QAbstractButton*> m_rows;
    QPointer<QVariantAnimation> m_fold; // the list's fold while it runs
};

// A stepper over fixed size multipliers: minus, a track with a dot per stop, plus, and the name
// of the current stop. Writes only stop values through onSelect.
class PopoverFontSizeControl : public QWidget {
    Q_OBJECT

public:
    // Needs at least two stops, ascending, and a label per stop.
    PopoverFontSizeControl(QList<double> stops, QStringList labels, QWidget* parent = nullptr);

    void setMultiplier(double multiplier);
    double multiplier() const { return m_multiplier; }
    // The index of the stop nearest to the multiplier; the lower index on a tie; 0 for NaN.
    int nearestStop() const;
    // Clamps `index` into the stops and writes that stop unless it equals the multiplier.
    void selectStop(int index);
    std::function<void(double)> onSelect;

    static int nearestStop(const QList<double>& stops, double multiplier);
    // The stop a pointer at `x` on a track `width` wide picks.
    static int stopAt(double x, double width, int stopCount);

    QAbstractButton* minusButton() const { return m_minus; }
    QAbstractButton* plusButton() const { return m_plus; }
    QString currentLabel() const;
    // Where the thumb is drawn, in stops: between two while it slides to the current one.
    double thumbStop() const;

private:
    void refresh();

    const QList<double> m_stops;
    const QStringList m_labels;
    double m_multiplier = 1.0;
    QAbstractButton* m_minus = nullptr;
    QAbstractButton* m_plus = nullptr;
    QWidget* m_track = nullptr;
    SettingsLabel* m_label = nullptr;
};

} // namespace quillmere::ui::settings
