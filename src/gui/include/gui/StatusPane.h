// One pane of the status bar: a sunken, one-pixel-bordered text field. Like
// any label, setting the text it already shows changes nothing.
#pragma once

#include <QLabel>

namespace gui {

class StatusPane : public QLabel {
    Q_OBJECT
public:
    explicit StatusPane(Qt::Alignment alignment, QWidget* parent = nullptr);
};

}  // namespace gui
