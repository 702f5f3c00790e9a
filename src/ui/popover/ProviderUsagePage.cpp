#include "ui/popover/ProviderUsagePage.h"

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/hermes/HermesUsageStore.h"
#include "ui/kit/TextLabel.h"
#include "ui/popover/RefreshStatusFooter.h"

#include <QEvent>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

ProviderUsagePage::ProviderUsagePage(base::Clock& clock, base::Preferences& preferences,
                                     accounts::AccountPreferences& accountPreferences,
                                     QStringList observedKeys, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_preferences(preferences)
    , m_accountPreferences(accountPreferences)
    , m_layout(new QVBoxLayout(this))
    , m_observedKeys(std::move(observedKeys))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (m_observedKeys.contains(key)) {
            rebuild();
        }
    });
    connect(&m_accountPreferences, &accounts::AccountPreferences::changed, this,
            [this] { rebuild(); });
    connect(&providers::hermes::HermesUsageStore::shared(),
            &providers::hermes::HermesUsageStore::monthChanged, this, [this] { rebuild(); });
}

void ProviderUsagePage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are taken from the palette as the sections are built. The popover keeps the page
    // across its own rebuilds, so a new look builds the sections again here, once the palette
    // has reached every child.
    if (event->type() == QEvent::PaletteChange) {
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
}

void ProviderUsagePage::clear()
{
    kit::discardLayoutWidgets(*m_layout);
}

RefreshStatusFooter* ProviderUsagePage::refreshFooter(RefreshStatus status)
{
    return new RefreshStatusFooter(std::move(status), m_clock, this);
}

} // namespace quillmere::ui::popover
