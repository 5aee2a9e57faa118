/*
 * Answers whether translucent windows will composite. Under Qt's xcb platform it asks the X server
 * whether the current screen's compositing-manager selection has an owner, using Qt's own XCB
 * connection. On every other platform, and in builds without XCB support, it answers yes.
 */
#include "ui/launch/CompositingCheck.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
// Defined only when both the XCB headers and Qt's xcb support are present; every XCB-specific
// function below depends on it.
#define VARNELITH_HAS_XCB 1
#endif

namespace {

#ifdef VARNELITH_HAS_XCB
// The X screen number of the display name (":0.1" is screen 1), as Xlib reads it.
int displayScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // The dot is looked for only after the last colon, so a dot in a host name is not taken for a
    // screen separator: "a.b:0" has no dot after its colon and yields screen 0.
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    // A missing or non-numeric screen part, as in ":0." or ":0.x", falls back to screen 0.
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok ? number : 0;
}

// A compositing manager owns the selection _NET_WM_CM_S<screen>.
bool x11HasCompositingManager()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Without an X connection the answer is "not compositing", so the caller leaves the
    // translucent panel out.
    if (!connection)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreenNumber());
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    // XCB allocates its replies with malloc, so they are released with std::free.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom)
        return false;
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    // A null reply or an owner of XCB_NONE both mean that no compositing manager holds the
    // selection.
    return owner && owner->owner != XCB_NONE;
}
#endif

}  // namespace

bool windowSystemComposites()
{
#ifdef VARNELITH_HAS_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return x11HasCompositingManager();
#endif
    return true;
}
