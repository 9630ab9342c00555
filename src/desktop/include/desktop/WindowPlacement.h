// Where a window goes when its stored position may belong to a screen that
// is no longer there, and whether the desktop lets it go anywhere.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

namespace desktop {

// `stored` when a window of `size` placed there overlaps any of `screens`;
// otherwise `fallback` (the primary screen's free area), so the window can
// always be reached. Negative positions on a real left-hand or upper screen
// are kept.
QPoint reachablePosition(const QPoint& stored, const QSize& size, const QList<QRect>& screens, const QPoint& fallback);

// The same for the screens the desktop has now, falling back to the top-left
// of the primary screen's available area.
QPoint reachablePositionOnThisDesktop(const QPoint& stored, const QSize& size);

// Whether the desktop tells where top-level windows are and lets programs
// place them: a Wayland compositor does neither (Qt then reports a made-up
// position, such as the frame's offset).
bool windowPositionsKnown();

}  // namespace desktop
