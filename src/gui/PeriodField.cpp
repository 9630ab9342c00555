#include "gui/PeriodField.h"

#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

namespace gui {

namespace {

// The character a key event types, as the field's key handler sees it. Keys
// are judged as the platform the program comes from types them: Backspace,
// Tab, Enter and Escape type their control characters (Ctrl+Backspace types
// 127), Ctrl with a letter its control code (so Ctrl+C/V/X/Z arrive as
// 3/22/24/26), and every other special key (Delete, Insert, arrows, Home,
// End) types nothing, whatever text it carries (X11 gives Delete the text
// "\x7f"); those keys, Shift+Insert, Ctrl+Insert and Shift+Delete included,
// go straight to the field. Anything outside 8 bits arrives as '?'. Returns
// false for keys that type nothing.
bool typedCharacter(QKeyEvent* event, char& key)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Backspace:
        key = control ? 127 : '\b';
        return true;
    case Qt::Key_Tab:
        key = '\t';
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = '\r';
        return true;
    case Qt::Key_Escape:
        key = 27;
        return true;
    default:
        break;
    }
    if (event->key() >= Qt::Key_Escape)  // the range of keys that are no character
        return false;
    if (control && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        key = static_cast<char>(event->key() - Qt::Key_A + 1);
        return true;
    }
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const char16_t c = text.at(0).unicode();
    key = c < 256 ? static_cast<char>(c) : '?';
    return true;
}

// A period is digits; backspace and tab keep their work in the field. Every
// other character is dropped, the clipboard shortcuts among them.
bool takesTypedCharacter(char key) { return (key >= '0' && key <= '9') || key == '\b' || key == '\t'; }

}  // namespace

PeriodField::PeriodField(QWidget* parent) : QLineEdit(parent) {}

void PeriodField::keyPressEvent(QKeyEvent* event)
{
    if (stepper_ && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        stepper_->step(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    char key = 0;
    if (typedCharacter(event, key) && !takesTypedCharacter(key)) {
        event->accept();  // dropped
        return;
    }
    QLineEdit::keyPressEvent(event);
}

PeriodStepper::PeriodStepper(PeriodField* field, int minimum, int maximum, QWidget* parent)
    : QWidget(parent),
      field_(field),
      minimum_(minimum),
      maximum_(maximum),
      position_(minimum)
{
    setFocusPolicy(Qt::TabFocus);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("stepUp"));
    down_->setObjectName(QStringLiteral("stepDown"));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);  // steps by one while held, with no acceleration
        b->setAutoRaise(false);
    }
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    field_->setStepper(this);
}

void PeriodStepper::setPosition(int position)
{
    position_ = std::clamp(position, minimum_, maximum_);
    // Plain digits: 1000, never a grouped form.
    field_->setText(QString::number(position_));
}

void PeriodStepper::step(int delta)
{
    bool isNumber = false;
    const qlonglong shown = field_->text().toLongLong(&isNumber);
    const qlonglong current = isNumber ? std::clamp<qlonglong>(shown, minimum_, maximum_) : position_;
    setPosition(static_cast<int>(std::clamp<qlonglong>(current + delta, minimum_, maximum_)));
}

void PeriodStepper::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        step(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PeriodStepper::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace gui
