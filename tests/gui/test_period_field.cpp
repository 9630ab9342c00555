#include "gui/PeriodField.h"

#include <QApplication>
#include <QClipboard>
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
