#include "gui/PeriodField.h"

#include <QAccessibleValueChangeEvent>
#include <QAccessibleWidget>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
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

// An input method commits text, not keys: of it only the digits are taken,
// as typing them would have been.
QString digitsOf(const QString& committed)
{
    QString digits;
    for (const QChar c : committed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

// One arrow of the stepper. The stepper takes the focus for both; each arrow
// shows it, since they cover the stepper whole.
class StepButton : public QToolButton {
public:
    StepButton(Qt::ArrowType arrow, const QString& accessibleName, QWidget* stepper) : QToolButton(stepper)
    {
        setArrowType(arrow);
        setAccessibleName(accessibleName);
        setFocusPolicy(Qt::NoFocus);
        setAutoRepeat(true);  // steps by one while held, with no acceleration
        setAutoRaise(false);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QToolButton::paintEvent(event);
        if (!parentWidget()->hasFocus())
            return;
        QStylePainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.state |= QStyle::State_HasFocus;
        focus.rect = rect().adjusted(2, 2, -2, -2);
        focus.backgroundColor = palette().color(backgroundRole());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
};

// What a screen reader reads: a spin button with the field's name, the
// number it steps from as its value, and the two steps as actions.
class StepperAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StepperAccessible(PeriodStepper* stepper) : QAccessibleWidget(stepper, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (QAccessibleInterface* field = QAccessible::queryAccessibleInterface(stepper()->field()))
                return field->text(QAccessible::Name);
        }
        if (t == QAccessible::Value)
            return QString::number(stepper()->position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return stepper()->position(); }
    void setCurrentValue(const QVariant& value) override { stepper()->setPosition(value.toInt()); }
    QVariant maximumValue() const override { return stepper()->maximum(); }
    QVariant minimumValue() const override { return stepper()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override
    {
        if (actionName == increaseAction())
            stepper()->step(1);
        else if (actionName == decreaseAction())
            stepper()->step(-1);
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    PeriodStepper* stepper() const { return static_cast<PeriodStepper*>(widget()); }
};

QAccessibleInterface* stepperInterface(const QString&, QObject* object)
{
    auto* stepper = qobject_cast<PeriodStepper*>(object);
    return stepper ? new StepperAccessible(stepper) : nullptr;
}

}  // namespace

PeriodField::PeriodField(QWidget* parent) : QLineEdit(parent)
{
    // Where the input method offers a choice (an on-screen keyboard), digits.
    setInputMethodHints(Qt::ImhDigitsOnly);
}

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

void PeriodField::inputMethodEvent(QInputMethodEvent* event)
{
    const QString digits = digitsOf(event->commitString());
    if (digits == event->commitString()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The event's composition stands (at a commit usually none); a commit
    // left with no digit replaces nothing, as a dropped key changes nothing.
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    if (digits.isEmpty())
        filtered.setCommitString(QString());
    else
        filtered.setCommitString(digits, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
}

PeriodStepper::PeriodStepper(PeriodField* field, int minimum, int maximum, QWidget* parent)
    : QWidget(parent),
      field_(field),
      minimum_(minimum),
      maximum_(maximum),
      position_(minimum)
{
    static const bool installed = (QAccessible::installFactory(&stepperInterface), true);
    (void)installed;
    setFocusPolicy(Qt::TabFocus);
    up_ = new StepButton(Qt::UpArrow, QStringLiteral("Increase"), this);
    down_ = new StepButton(Qt::DownArrow, QStringLiteral("Decrease"), this);
    up_->setObjectName(QStringLiteral("stepUp"));
    down_->setObjectName(QStringLiteral("stepDown"));
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    // The value a screen reader reads follows whatever changes the field.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        QAccessibleValueChangeEvent changed(this, position());
        QAccessible::updateAccessibility(&changed);
    });
    field_->setStepper(this);
}

void PeriodStepper::setPosition(int position)
{
    position_ = std::clamp(position, minimum_, maximum_);
    // Plain digits: 1000, never a grouped form.
    field_->setText(QString::number(position_));
}

int PeriodStepper::position() const
{
    bool isNumber = false;
    const qlonglong shown = field_->text().toLongLong(&isNumber);
    return isNumber ? static_cast<int>(std::clamp<qlonglong>(shown, minimum_, maximum_)) : position_;
}

void PeriodStepper::step(int delta)
{
    setPosition(static_cast<int>(std::clamp<qlonglong>(qlonglong(position()) + delta, minimum_, maximum_)));
}

void PeriodStepper::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        step(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PeriodStepper::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    up_->update();
    down_->update();
}

void PeriodStepper::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    up_->update();
    down_->update();
}

void PeriodStepper::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace gui
