#pragma once

#include <QFont>

namespace gui {

// The windows' font: "MS Sans Serif", 8 points (11 pixels high). Where that
// font is missing a narrow sans serif stands in, so the texts fit the
// controls the way they were laid out for it.
QFont windowFont();

}  // namespace gui
