// One pane of the status bar: a sunken, one-pixel-bordered text field.
#pragma once

#include <QLabel>

namespace platform {

class StatusPane : public QLabel {
    Q_OBJECT
public:
    explicit StatusPane(Qt::Alignment alignment, QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    // Setting the text the pane already shows does nothing.
    void setCaption(const QString& caption);
};

}  // namespace platform
