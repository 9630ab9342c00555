/*
 * A status-bar label in a sunken one-pixel panel, its text vertically centred and indented
 * slightly.
 */
#include "gui/StatusPane.h"

namespace gui {

StatusPane::StatusPane(Qt::Alignment alignment, QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAlignment(alignment | Qt::AlignVCenter);
    setIndent(2);
}

}  // namespace gui
