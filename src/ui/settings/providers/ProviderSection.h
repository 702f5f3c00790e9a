#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace quillmere::ui::settings {

class DividedRows;
class SettingsView;

// The rows of a rich tool's provider pane, rebuilt whole whenever what they show changes: the
// section describes its rows as a text (`shape`), and a change of its tool that alters the text
// rebuilds them. Widgets that hold typing (credential fields) are made once and carried over
// from one build to the next. Main thread; the view and the tool outlive the section.
class ProviderSection : public QWidget {
    Q_OBJECT

public:
    explicit ProviderSection(SettingsView& view, QWidget* parent = nullptr);
    // Stops following before the rows go: nothing may ask a half-destroyed section its shape.
    ~ProviderSection() override;

    // The rows shown now, by their search anchors (tests and search).
    QStringList rowTitles() const;
    DividedRows* rows() const { return m_rows; }
    // Rebuilds the rows when their shape changed.
    void refresh();

protected:
    // What the rows show now; any difference rebuilds them.
    virtual QString shape() const = 0;
    virtual void fill(DividedRows& rows) = 0;
    // Rebuilds whenever an argument-free signal of `source` fires and the shape changed.
    void follow(QObject* source);
    // Keeps `widget` across builds; fill() adds it again.
    void keep(QWidget* widget);

    SettingsView& m_view;

private:
    QMetaObject::Connection m_followingPreferences;
    QPointer<DividedRows> m_rows;
    QString m_shape;
    bool m_built = false;
    QList<QPointer<QWidget>> m_kept;
};

namespace SectionRows {

// The search anchors under `rows`, in order; none without rows.
QStringList anchors(const QWidget* rows);

// A switch row under `title`, found by search under it; `set` runs on each flip by the user.
QWidget* switchRow(const QString& title, bool on, std::function<void(bool)> set);
// A row with `label` at the left and `content` at the right.
QWidget* labelledRow(const QString& label, QWidget* content);
// A caption in the secondary colour (`small`: caption 2) at the right of its row, after
// `symbol` when one is named.
QWidget* trailingHint(const QString& text, const QString& symbol = {}, bool small = false);

} // namespace SectionRows

} // namespace quillmere::ui::settings
