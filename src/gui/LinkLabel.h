// A label that acts as a link: blue, underlined, a hand pointer, and a click
// of the left button (pressed and released on it) opens what it names. Other
// buttons do nothing, and a double click is one click.
#pragma once

#include <QLabel>

namespace gui {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

}  // namespace gui
