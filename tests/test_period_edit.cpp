/*
 * Drives a numeric edit box paired with an up-down control over 0 to 1440. Each test builds a
 * fresh Field and changes it through setText, setPosition, step, simulated keys or the arrow
 * buttons. It then checks the shown text and the texts the change handler recorded.
 */
#include "platform/PeriodEdit.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

using platform::Edit;
using platform::UpDown;

namespace {

// One edit box with its up-down control bound to it over 0 to 1440. The handler is attached after
// the starting "0" is set, so changes starts empty and collects the text at each later OnChange
// call.
struct Field {
    Edit edit;
    UpDown upDown{&edit, 0, 1440};
    QStringList changes;
    Field()
    {
        edit.setText("0");
        edit.OnChange = [this](QObject*) { changes << edit.text(); };
    }
};

}  // namespace

TEST(PeriodEdit, EveryTextChangeRunsTheHandlerOnceAndTheSameTextIsNoChange)
{
    Field f;
    f.edit.setText("15");
    f.edit.setText("15");
    // Position 15 already shows "15", so this adds no entry; only the first setText and the move
    // to 16 are recorded.
    f.upDown.setPosition(15);
    f.upDown.setPosition(16);
    EXPECT_EQ(f.changes, QStringList({"15", "16"}));
}

TEST(PeriodEdit, PositionIsKeptWithinTheRange)
{
    Field f;
    f.upDown.setPosition(1500);
    EXPECT_EQ(f.edit.text(), QStringLiteral("1440"));
    f.upDown.setPosition(-3);
    EXPECT_EQ(f.edit.text(), QStringLiteral("0"));
}

TEST(PeriodEdit, ArrowsStepTheShownNumberAndStopAtTheBounds)
{
    struct Case { const char* shown; int delta; const char* after; };
    // Stepping down from "2000", outside the range, gives 1439, so the shown number is held to
    // 1440 before the step. "007" steps to 8 with its leading zeros dropped.
    const Case cases[] = {
        {"999", 1, "1000"}, {"1000", -1, "999"}, {"1440", 1, "1440"}, {"0", -1, "0"},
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

TEST(PeriodEdit, TextThatIsNoNumberStepsFromTheLastPosition)
{
    Field f;
    f.upDown.setPosition(40);
    f.edit.setText("");
    f.upDown.step(1);
    EXPECT_EQ(f.edit.text(), QStringLiteral("41"));
}

TEST(PeriodEdit, KeyHandlerSeesTypedCharactersAndMayReplaceThem)
{
    Field f;
    std::string seen;
    f.edit.OnKeyPress = [&](QObject*, char& key) {
        seen += key;
        if (key == 'x')
            key = '7';
        else if (key < '0' || key > '9')
            key = '\n';
    };
    f.edit.setFocus();
    f.edit.selectAll();
    // After selectAll, '1' replaces the "0", 'a' becomes '\n' and adds nothing, and 'x' is typed
    // as '7', giving "17". Left then puts the cursor before the '7' and Delete removes it.
    QTest::keyClicks(&f.edit, "1ax");
    QTest::keyClick(&f.edit, Qt::Key_Left);    // no character: not seen
    QTest::keyClick(&f.edit, Qt::Key_Delete);  // no character: not seen, deletes
    EXPECT_EQ(seen, "1ax");
    EXPECT_EQ(f.edit.text(), QStringLiteral("1"));
}

TEST(PeriodEdit, ArrowButtonsRepeatWithoutAcceleration)
{
    Field f;
    EXPECT_TRUE(f.upDown.upButton()->autoRepeat());
    EXPECT_TRUE(f.upDown.downButton()->autoRepeat());
    f.edit.setText("5");
    f.upDown.upButton()->click();
    f.upDown.upButton()->click();
    EXPECT_EQ(f.edit.text(), QStringLiteral("7"));
}
