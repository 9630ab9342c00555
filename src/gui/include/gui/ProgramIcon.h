#pragma once

#include <QIcon>

namespace gui {

// The program's icon, for the application, its windows and the tray: one
// 32 x 32 picture, decoded once per run. Needs the application object.
QIcon programIcon();

}  // namespace gui
