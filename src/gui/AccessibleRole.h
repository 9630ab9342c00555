// The role a screen reader announces for a widget whose class makes Qt guess
// wrong: a plain widget that is a dialog or a window's frame, a frame that is
// only a separating line or a panel.
#pragma once

#include <QAccessible>

class QWidget;

namespace gui {

// Qt asks for the role once, when something first reads the widget (at the
// latest when it is shown): call this right after creating it.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace gui
