// The poll period field: a single-line edit that takes only digits,
// backspace and tab as typed characters, and only the digits of what an input
// method commits (a dead key's or a compose sequence's result), and the
// stepper (spin arrows) that steps the number in it. Text pasted through the
// context menu is not filtered: the period's handler copes with any text.
#pragma once

#include <QLineEdit>
#include <QWidget>

class QToolButton;

namespace gui {

class PeriodStepper;

class PeriodField : public QLineEdit {
    Q_OBJECT
public:
    explicit PeriodField(QWidget* parent = nullptr);

    // The stepper the Up and Down keys step.
    void setStepper(PeriodStepper* stepper) { stepper_ = stepper; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    PeriodStepper* stepper_ = nullptr;
};

// Screen readers see the stepper as a spin button named as its field, with
// its value and an "Increase" and a "Decrease" button.
class PeriodStepper : public QWidget {
    Q_OBJECT
public:
    PeriodStepper(PeriodField* field, int minimum, int maximum, QWidget* parent = nullptr);

    // Brought within the range; writes the position into the field as plain
    // digits, which is a change of its text only when the text differs.
    void setPosition(int position);
    // One arrow click: steps the number shown in the field by `delta`,
    // stopping at the bounds. A number outside the range is first brought to
    // the nearest bound; text that is no number steps from the last position.
    void step(int delta);

    // The number the arrows step from: the field's number brought within the
    // range, or the last position when the field holds no number.
    int position() const;
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    PeriodField* field() const { return field_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    PeriodField* field_;
    int minimum_;
    int maximum_;
    int position_;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace gui
