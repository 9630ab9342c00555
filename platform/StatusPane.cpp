/*
 * Sets up a sunken, framed label, vertically centred with a two-pixel indent, whose caption is
 * reassigned only when it changes.
 */
#include "platform/StatusPane.h"

namespace platform {

StatusPane::StatusPane(Qt::Alignment alignment, QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAlignment(alignment | Qt::AlignVCenter);
    setIndent(2);
}

void StatusPane::setCaption(const QString& caption)
{
    if (caption != text())
        setText(caption);
}

}  // namespace platform
