#include "ui/settings/providers/ProviderSection.h"

#include "base/Preferences.h"
#include "system/Symbols.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

ProviderSection::ProviderSection(SettingsView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    ProviderPaneParts::column(*this, 0);
    // Switches bound to stored keys follow them too.
    m_followingPreferences =
        connect(&view.preferences(), &base::Preferences::changed, this, [this] { refresh(); });
}

ProviderSection::~ProviderSection()
{
    // By the connection, not through the view: a section inside the view goes while the view is
    // being destroyed, when it is no longer a SettingsView.
    disconnect(m_followingPreferences);
    qDeleteAll(findChildren<ChangeRelay*>(Qt::FindDirectChildrenOnly));
}

QStringList ProviderSection::rowTitles() const
{
    return SectionRows::anchors(m_rows);
}

void ProviderSection::follow(QObject* source)
{
    new ChangeRelay(
        source, [this] { refresh(); }, this);
}

void ProviderSection::keep(QWidget* widget)
{
    m_kept.append(widget);
}

void ProviderSection::refresh()
{
    const QString now = shape();
    if (m_built && now == m_shape) {
        return;
    }
    m_built = true;
    m_shape = now;
    // Deferred: the change may come from a control inside the old rows.
    for (const QPointer<QWidget>& kept : m_kept) {
        if (kept) {
            kept->hide();
            kept->setParent(this);
        }
    }
    if (m_rows) {
        m_rows->hide();
        layout()->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    auto* rows = new DividedRows(14, 11, this);
    m_rows = rows;
    fill(*rows);
    for (const QPointer<QWidget>& kept : m_kept) {
        if (kept && kept->parent() != this) {
            kept->show();
        }
    }
    layout()->addWidget(rows);
}

namespace SectionRows {

QStringList anchors(const QWidget* rows)
{
    return rows ? settingsAnchorsIn(*rows) : QStringList();
}

QWidget* switchRow(const QString& title, bool on, std::function<void(bool)> set)
{
    auto* toggle = new SettingsSwitch;
    toggle->setChecked(on);
    toggle->setAccessibleName(title);
    QWidget* row = spreadSwitchRow(title, toggle, nullptr);
    QObject::connect(toggle, &QAbstractButton::toggled, row, std::move(set));
    markSettingsAnchor(*row, title, 4);
    return row;
}

QWidget* labelledRow(const QString& label, QWidget* content)
{
    auto* row = new QWidget;
    QHBoxLayout* layout = ProviderPaneParts::row(*row, 12);
    layout->addWidget(new SettingsLabel(label, 13, QFont::Normal, 1.0, row), 0, Qt::AlignVCenter);
    content->setParent(row);
    layout->addWidget(content, 1);
    return row;
}

QWidget* trailingHint(const QString& text, const QString& symbol, bool small)
{
    auto* hint = new QWidget;
    QHBoxLayout* layout = ProviderPaneParts::row(*hint, 4);
    layout->addStretch(1);
    if (!symbol.isEmpty()) {
        layout->addWidget(new system::SymbolView(symbol, 11, system::SymbolTint::Secondary, hint),
                          0, Qt::AlignVCenter);
    }
    SettingsLabel* words = ProviderPaneParts::caption(text, small, hint);
    words->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As wide as the text on one line where there is room, wrapping only where there is not.
    words->setMaximumWidth(words->fontMetrics().horizontalAdvance(text) + 2);
    layout->addWidget(words, 100);
    return hint;
}

} // namespace SectionRows

} // namespace quillmere::ui::settings
