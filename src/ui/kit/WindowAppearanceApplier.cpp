#include "ui/kit/WindowAppearanceApplier.h"

#include "base/Preferences.h"
#include "ui/kit/CardStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QStyle>
#include <QTimer>
#include <QVariant>

namespace quillmere::app {

namespace {

// The look a window was given, kept on the window so a repeated apply can compare names.
constexpr const char* kAppearanceProperty = "quillmereAppearance";
const QString kAppearanceModeKey = QStringLiteral("QM.appearanceMode");

QPalette lightPalette()
{
    return QApplication::style()->standardPalette();
}

} // namespace

WindowAppearanceApplier::WindowAppearanceApplier(QWidget& content, AppearanceMode mode)
    : QObject(&content)
    , m_content(&content)
    , m_mode(mode)
{
    scheduleApply();
}

void WindowAppearanceApplier::setMode(AppearanceMode mode)
{
    m_mode = mode;
    scheduleApply();
}

void WindowAppearanceApplier::scheduleApply()
{
    // Waits one turn so freshly made content is in its window first.
    QTimer::singleShot(0, this, [this] {
        if (m_content) {
            apply(*m_content->window(), m_mode);
        }
    });
}

std::optional<AppearanceMode> WindowAppearanceApplier::windowMode(const QWidget& window)
{
    const QVariant stored = window.property(kAppearanceProperty);
    if (!stored.isValid()) {
        return std::nullopt;
    }
    return appearanceModeFromRaw(stored.toInt());
}

void WindowAppearanceApplier::apply(QWidget& window, AppearanceMode mode)
{
    if (window.property(ui::kit::kOwnLookProperty).toBool()) {
        return; // a window with a look of its own, whatever the setting (the island)
    }
    const std::optional<AppearanceMode> wanted =
        mode == AppearanceMode::System ? std::nullopt : std::optional<AppearanceMode>(mode);
    if (windowMode(window) == wanted) {
        return;
    }
    if (!wanted) {
        window.setProperty(kAppearanceProperty, QVariant());
        window.setPalette(QPalette()); // back to the application's, which follows the desktop
        window.setAttribute(Qt::WA_SetPalette, false);
        return;
    }
    window.setProperty(kAppearanceProperty, static_cast<int>(*wanted));
    window.setPalette(*wanted == AppearanceMode::Dark ? ui::kit::darkPalette() : lightPalette());
}

WindowAppearanceBinding::WindowAppearanceBinding(base::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_mode(storedAppearanceMode(preferences))
{
    QCoreApplication::instance()->installEventFilter(this);
    connect(&m_preferences, &base::Preferences::changed, this, [this](const QString& key) {
        if (key != kAppearanceModeKey) {
            return;
        }
        const AppearanceMode mode = storedAppearanceMode(m_preferences);
        if (mode != m_mode) {
            m_mode = mode;
            applyToAll();
        }
    });
    applyToAll();
}

WindowAppearanceBinding::~WindowAppearanceBinding()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

bool WindowAppearanceBinding::eventFilter(QObject* watched, QEvent* event)
{
    // Show arrives before the window is mapped, so its first frame already has the look.
    if (event->type() == QEvent::Show) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) {
            WindowAppearanceApplier::apply(*widget, m_mode);
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowAppearanceBinding::applyToAll()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        WindowAppearanceApplier::apply(*window, m_mode);
    }
}

} // namespace quillmere::app
