/*
 * Tells whether transparent windows will work by asking the X server who owns the compositing
 * selection. Where that question does not apply or cannot be put, the answer is true. Nothing is
 * cached, so each call under X11 waits for the server and reflects that moment.
 */
#include "system/Compositing.h"

#include <QByteArray>
#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <memory>

namespace quillmere::system {

#if QT_CONFIG(xcb)
namespace {

// A compositing manager owns the selection "_NET_WM_CM_S<screen>" while it runs.
bool x11HasCompositingManager(xcb_connection_t* connection, int screen)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 1 means "only if it exists": an atom nobody has created comes back as XCB_ATOM_NONE, and
    // then no manager can own the selection.
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData());
    // xcb allocates replies with malloc and leaves them to the caller, hence std::free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return false;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace
#endif

bool windowsCanBeTranslucent()
{
#if QT_CONFIG(xcb)
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return true;
    }
    const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return true;
    }
    // The default screen: Qt opens one X screen per display.
    return x11HasCompositingManager(x11->connection(), 0);
#else
    return true;
#endif
}

} // namespace quillmere::system
