/*
 * Gives a top-level window a dark or light palette, or hands it back to the application's. An
 * applier hangs on a content widget and, on construction and on each mode change, queues a pass
 * that restyles whatever window holds the content by then. The mode applied last is recorded on
 * the window itself, so appliers that share a window see the same record and skip a look already
 * in place.
 */
#include "app/WindowAppearanceApplier.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QTimer>
#include <QVariant>

namespace quillmere::app {

namespace {

// The look a window was given, kept on the window so a repeated apply can compare names.
constexpr const char* kAppearanceProperty = "quillmereAppearance";

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    palette.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Button, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::ToolTipBase, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x0a, 0x84, 0xff));
    return palette;
}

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
        // Window and mode are both read when the timer fires, not when it was queued: after two
        // setMode calls in one turn, the first pass applies the final mode and the second finds
        // nothing to do.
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
    // System is held as no value, matching the missing property of a window never styled, so
    // System on such a window returns early.
    const std::optional<AppearanceMode> wanted =
        mode == AppearanceMode::System ? std::nullopt : std::optional<AppearanceMode>(mode);
    if (windowMode(window) == wanted) {
        return;
    }
    if (!wanted) {
        // An invalid QVariant removes the dynamic property, so windowMode returns nullopt again.
        window.setProperty(kAppearanceProperty, QVariant());
        window.setPalette(QPalette()); // back to the application's, which follows the desktop
        window.setAttribute(Qt::WA_SetPalette, false);
        return;
    }
    window.setProperty(kAppearanceProperty, static_cast<int>(*wanted));
    window.setPalette(*wanted == AppearanceMode::Dark ? darkPalette() : lightPalette());
}

} // namespace quillmere::app
