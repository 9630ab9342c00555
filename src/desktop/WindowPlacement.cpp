/*
 * Decides where a stored window position can be restored. The position is kept when the window
 * would overlap any screen; otherwise it moves to the top-left of the primary screen's available
 * area.
 */
#include "desktop/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace desktop {

QPoint reachablePosition(const QPoint& stored, const QSize& size, const QList<QRect>& screens, const QPoint& fallback)
{
    // A zero size is widened to 1x1, because an empty rectangle intersects nothing.
    const QRect window(stored, size.expandedTo(QSize(1, 1)));
    for (const QRect& screen : screens) {
        if (screen.intersects(window))
            return stored;
    }
    return fallback;
}

QPoint reachablePositionOnThisDesktop(const QPoint& stored, const QSize& size)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return stored;  // no screen at all: nothing to be reached anyway
    return reachablePosition(stored, size, screens, primary->availableGeometry().topLeft());
}

bool windowPositionsKnown()
{
    // "wayland", "wayland-egl", ...: Qt's Wayland platforms.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace desktop
