// Puts a control at its place in its parent under its object name (by which
// tests and the window's own code find it).
#pragma once

#include <QString>

namespace gui {

template <typename Widget>
Widget* placed(Widget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

}  // namespace gui
