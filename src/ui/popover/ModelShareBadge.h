#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class QPalette;

namespace quillmere::ui::popover {

// One model's capsule in the token card: its name, its share of the tokens and its prompt-cache
// hit rate. Draws itself; narrower than it would like, it shortens the name. Main thread.
class ModelShareBadge : public QWidget {
    Q_OBJECT

public:
    ModelShareBadge(QString name, std::optional<QString> share, std::optional<int> cacheHits,
                    bool cacheLow, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    std::optional<QString> share() const { return m_share; }
    std::optional<int> cacheHits() const { return m_cacheHits; }
    bool isCacheLow() const { return m_cacheLow; }

    // "<1%" recedes; a real share stands out.
    static QColor shareColor(const QString& share, const QPalette& palette);
    // Orange for a rate flagged low, green otherwise.
    static QColor cacheColor(bool low);
    // The badge's 9-point text.
    static QFont textFont(QFont::Weight weight);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString cacheText() const;
    // The width of everything after the name, spacing included.
    int tailWidth() const;

    const QString m_name;
    const std::optional<QString> m_share;
    const std::optional<int> m_cacheHits;
    const bool m_cacheLow;
};

} // namespace quillmere::ui::popover
