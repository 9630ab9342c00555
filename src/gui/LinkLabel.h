// A label that acts as a link: blue, underlined, a hand pointer, and a click
// of the left button (pressed and released on it) opens what it names. Other
// buttons do nothing, and a double click is one click. Tab reaches it, it
// shows the keyboard focus, and Enter or Space opens it as a click does;
// screen readers see a link named by its text. Its width fits its text, so
// an address longer than the layout foresaw shows whole.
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
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitWidthToText();

    bool pressed_ = false;
};

}  // namespace gui
