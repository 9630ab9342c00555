// The role a screen reader announces for a widget whose class makes Qt guess
// wrong: a plain widget that is a dialog or a window's frame, a frame that is
// only a separating line or a panel.
#pragma once

#include <QAccessible>

class QWidget;

namespace gui {

// Call before the widget is shown: assistive technologies read the role once.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace gui
