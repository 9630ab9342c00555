#include "gui/PeriodField.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

using gui::PeriodField;
using gui::PeriodStepper;

namespace {

struct Field {
    PeriodField edit;
    PeriodStepper upDown{&edit, 0, 1440};
    QStringList changes;
    Field()
    {
        edit.setText("0");
        QObject::connect(&edit, &QLineEdit::textChanged, [this](const QString& text) { changes << text; });
    }
    QToolButton* arrow(const char* name) { return upDown.findChild<QToolButton*>(QLatin1String(name)); }
};

}  // namespace

TEST(PeriodField, EveryTextChangeRunsTheHandlerOnceAndTheSameTextIsNoChange)
{
    Field f;
    f.edit.setText("15");
    f.edit.setText("15");
    f.upDown.setPosition(15);
    f.upDown.setPosition(16);
    EXPECT_EQ(f.changes, QStringList({"15", "16"}));
}

TEST(PeriodField, PositionIsKeptWithinTheRange)
{
    Field f;
    f.upDown.setPosition(1500);
    EXPECT_EQ(f.edit.text(), QStringLiteral("1440"));
    f.upDown.setPosition(-3);
    EXPECT_EQ(f.edit.text(), QStringLiteral("0"));
}

TEST(PeriodField, ArrowsStepTheShownNumberAndStopAtTheBounds)
{
    struct Case {
        const char* shown;
        int delta;
        const char* after;
    };
    const Case cases[] = {
        {"999", 1, "1000"},  {"1000", -1, "999"},  {"1440", 1, "1440"}, {"0", -1, "0"},
        {"2000", 1, "1440"}, {"2000", -1, "1439"}, {"007", 1, "8"},
    };
    for (const auto& c : cases) {
        Field f;
        f.edit.setText(c.shown);
        f.changes.clear();
        f.upDown.step(c.delta);
        EXPECT_EQ(f.edit.text(), QString::fromLatin1(c.after)) << c.shown << " " << c.delta;
        EXPECT_EQ(f.changes.size(), QString::fromLatin1(c.after) == QString::fromLatin1(c.shown) ? 0 : 1);
    }
}

TEST(PeriodField, TextThatIsNoNumberStepsFromTheLastPosition)
{
    Field f;
    f.upDown.setPosition(40);
    f.edit.setText("");
    f.upDown.step(1);
    EXPECT_EQ(f.edit.text(), QStringLiteral("41"));
}

// A key press and release carrying the text the X11 platform gives that key.
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Typed characters: digits go in, backspace and tab do their work, every
// other character is dropped (the single-line field changes nothing).
TEST(PeriodField, TypedCharactersOtherThanDigitsBackspaceAndTabAreDropped)
{
    struct Case {
        const char* label;
        QString text;  // what the key types
        const char* after;
    };
    const Case cases[] = {
        {"0", "0", "120"},
        {"5", "5", "125"},
        {"9", "9", "129"},
        {"a", "a", "12"},
        {"Z", "Z", "12"},
        {"space", " ", "12"},
        {"minus", "-", "12"},
        {"plus", "+", "12"},
        {"dot", ".", "12"},
        {"slash", "/", "12"},
        {"colon", ":", "12"},
        {"e acute", "\u00e9", "12"},
        {"beyond Latin-1", "\u0661", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Field f;
        f.edit.setText("12");
        f.edit.setFocus();
        f.edit.setCursorPosition(2);
        // Qt names a character's key by its upper-case code.
        pressKey(&f.edit, Qt::Key(c.text.at(0).toUpper().unicode()), Qt::NoModifier, c.text);
        EXPECT_EQ(f.edit.text(), QString::fromUtf8(c.after));
    }
}

// Keys that type no character go straight to the field, whatever text the
// platform gives them, and do their usual work there; the clipboard
// shortcuts, which type control characters, are dropped.
TEST(PeriodField, KeysThatTypeNoCharacterGoStraightToTheField)
{
    struct Case {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;          // as X11 delivers it
        int cursor, selectionEnd;  // selection before the key; -1: none
        const char* after;
        const char* clipboardAfter;
        int cursorAfter;  // -1: not looked at
    };
    const Case cases[] = {
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", 1, -1, "134", "99", 1},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", 1, -1, "234", "99", 0},
        {"Home", Qt::Key_Home, Qt::NoModifier, "", 3, -1, "1234", "99", 0},
        {"Shift+Insert pastes", Qt::Key_Insert, Qt::ShiftModifier, "", 4, -1, "123499", "99", -1},
        {"Ctrl+Insert copies", Qt::Key_Insert, Qt::ControlModifier, "", 0, 2, "1234", "12", -1},
        {"Shift+Delete cuts", Qt::Key_Delete, Qt::ShiftModifier, "\x7f", 0, 2, "34", "12", -1},
        {"Ctrl+V is dropped", Qt::Key_V, Qt::ControlModifier, "\x16", 4, -1, "1234", "99", -1},
        {"Ctrl+X is dropped", Qt::Key_X, Qt::ControlModifier, "\x18", 0, 2, "1234", "99", -1},
        {"Ctrl+C is dropped", Qt::Key_C, Qt::ControlModifier, "\x03", 0, 2, "1234", "99", -1},
        {"Ctrl+Z is dropped", Qt::Key_Z, Qt::ControlModifier, "\x1a", 4, -1, "1234", "99", -1},
        {"Escape is dropped", Qt::Key_Escape, Qt::NoModifier, "\x1b", 4, -1, "1234", "99", -1},
        {"Enter is dropped", Qt::Key_Return, Qt::NoModifier, "\r", 4, -1, "1234", "99", -1},
        // It types 127, no digit: the field deletes no word.
        {"Ctrl+Backspace is dropped", Qt::Key_Backspace, Qt::ControlModifier, "\b", 4, -1, "1234", "99", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Field f;
        f.edit.setText("1234");
        QGuiApplication::clipboard()->setText("99");
        f.edit.setFocus();
        if (c.selectionEnd >= 0)
            f.edit.setSelection(c.cursor, c.selectionEnd - c.cursor);
        else
            f.edit.setCursorPosition(c.cursor);
        pressKey(&f.edit, c.key, c.modifiers, QString::fromLatin1(c.text));
        EXPECT_EQ(f.edit.text(), QString::fromLatin1(c.after));
        if (c.cursorAfter >= 0) {
            EXPECT_EQ(f.edit.cursorPosition(), c.cursorAfter);
        }
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.clipboardAfter));
    }
}

TEST(PeriodField, ArrowButtonsRepeatWithoutAcceleration)
{
    Field f;
    EXPECT_TRUE(f.arrow("stepUp")->autoRepeat());
    EXPECT_TRUE(f.arrow("stepDown")->autoRepeat());
    f.edit.setText("5");
    f.arrow("stepUp")->click();
    f.arrow("stepUp")->click();
    EXPECT_EQ(f.edit.text(), QStringLiteral("7"));
}

// What an input method commits (a dead key then a letter, a compose
// sequence, a character picked from a list) goes through the same rule as a
// typed key: only digits reach the field, and a commit with none changes
// nothing. The composition shown meanwhile never becomes the field's text.
TEST(PeriodField, AnInputMethodCommitPassesOnlyItsDigits)
{
    struct Case {
        const char* label;
        QString commit;
        const char* after;
    };
    const Case cases[] = {
        {"a digit", "5", "125"},
        {"dead acute then e", "\u00e9", "12"},
        {"compose sequence giving a letter", "\u00df", "12"},
        {"a letter", "x", "12"},
        {"digits among letters", "3\u00e94", "1234"},
        {"a digit of another script", "\u0663", "12"},
        {"a full-width digit", "\uff13", "12"},
        {"a sign", "-", "12"},
        {"a control character", "\t", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Field f;
        f.edit.setText("12");
        f.edit.setCursorPosition(2);
        f.changes.clear();
        // The dead key first shows its accent as a composition, then the
        // result is committed.
        QInputMethodEvent composing(QStringLiteral("\u00b4"), {});
        QApplication::sendEvent(&f.edit, &composing);
        EXPECT_EQ(f.edit.text(), QStringLiteral("12"));
        QInputMethodEvent commit;
        commit.setCommitString(c.commit);
        QApplication::sendEvent(&f.edit, &commit);
        const QString after = QString::fromUtf8(c.after);
        EXPECT_EQ(f.edit.text(), after);
        const QStringList changes = after == QStringLiteral("12") ? QStringList() : QStringList(after);
        EXPECT_EQ(f.changes, changes) << "the field changes once, with digits alone";
    }
}

// A commit that replaces text before the cursor (as some input methods do)
// replaces it only when digits come in its place.
TEST(PeriodField, AnInputMethodReplacementWithoutDigitsChangesNothing)
{
    Field f;
    f.edit.setText("129");
    f.edit.setCursorPosition(3);
    QInputMethodEvent letter;
    letter.setCommitString(QStringLiteral("\u00e9"), -1, 1);
    QApplication::sendEvent(&f.edit, &letter);
    EXPECT_EQ(f.edit.text(), QStringLiteral("129"));
    QInputMethodEvent digit;
    digit.setCommitString(QStringLiteral("a7"), -1, 1);
    QApplication::sendEvent(&f.edit, &digit);
    EXPECT_EQ(f.edit.text(), QStringLiteral("127"));
}

// A screen reader reads the stepper as a spin button whose value is the
// number its arrows step from, and can step it and set it.
TEST(PeriodField, TheStepperGivesScreenReadersItsValueAndItsSteps)
{
    Field f;
    f.edit.setText("15");
    QAccessibleInterface* stepper = QAccessible::queryAccessibleInterface(&f.upDown);
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->role(), QAccessible::SpinBox);
    QAccessibleValueInterface* value = stepper->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 15);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 1440);
    f.edit.setText("2000");
    EXPECT_EQ(value->currentValue().toInt(), 1440) << "a typed number beyond the range steps from the bound";

    QAccessibleActionInterface* actions = stepper->actionInterface();
    ASSERT_NE(actions, nullptr);
    f.edit.setText("15");
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(f.edit.text(), QStringLiteral("16"));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(f.edit.text(), QStringLiteral("14"));
    value->setCurrentValue(1500);
    EXPECT_EQ(f.edit.text(), QStringLiteral("1440"));

    QStringList buttons;
    for (int i = 0; i < stepper->childCount(); ++i) {
        EXPECT_EQ(stepper->child(i)->role(), QAccessible::PushButton);
        buttons << stepper->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(buttons, QStringList({"Increase", "Decrease"}));
}
