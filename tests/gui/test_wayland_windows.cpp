// The program's windows on Wayland (Qt's own platform for it, on a headless
// Weston): each window the user may meet is shown by the compositor, and
// the graphs are on the screen as drawn.
#include "desktop/QtDesktop.h"
#include "support/HeadlessCompositor.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

using namespace testing_support;

namespace {

const QRgb kHitsColour = qRgb(200, 30, 40);
const QRgb kPagesColour = qRgb(20, 160, 220);
constexpr int kGraphPixels = 200 * 100;

bool exposed(QWidget* window)
{
    return QTest::qWaitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 20000);
}

// Waits until the compositor shows a whole graph drawn in `colour`.
bool onScreen(QRgb colour)
{
    return QTest::qWaitFor([&] { return pixelsOfColour(programCompositor()->screenshot(), colour) >= kGraphPixels; },
                           20000);
}

class WaylandWindows : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        ASSERT_NE(programCompositor(), nullptr);
    }
};

}  // namespace

TEST_F(WaylandWindows, TheWindowShowsBothGraphs)
{
    peer.reply(httpResponse(200, "token-1"));
    peer.reply(httpResponse(200, pngPicture(200, 100, kHitsColour)));
    peer.reply(httpResponse(200, pngPicture(200, 100, kPagesColour)));
    startWith({0, 0, 0, "owner", "pw"});
    ASSERT_TRUE(exposed(main.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 3; }, 20000));
    EXPECT_TRUE(onScreen(kHitsColour));
    control<QTabWidget>("graphTabs")->setCurrentIndex(1);
    EXPECT_TRUE(onScreen(kPagesColour));
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(WaylandWindows, TheLoginDialogShows)
{
    startProgram();
    ASSERT_TRUE(exposed(main.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginShown(); }, 20000));
    EXPECT_TRUE(exposed(login()));
}

TEST_F(WaylandWindows, MessageBoxesShow)
{
    startProgram();
    ASSERT_TRUE(exposed(main.get()));
    desktop::QtDesktop realDesktop;
    bool closed = false;
    realDesktop.showMessage(QStringLiteral("Could not get data from Brovanta. Check internet connection."),
                            QStringLiteral("Error"), desktop::MessageIcon::Error, [&] { closed = true; });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QMessageBox*>(window); found && found->isVisible())
                box = found;
        return box != nullptr;
    }));
    EXPECT_TRUE(exposed(box));
    box->accept();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }));
}

// Wayland tells no program where its windows are: Exit saves the stored
// position as it was, not the one Qt makes up.
TEST_F(WaylandWindows, ExitKeepsTheStoredPosition)
{
    startWith({100, 50, 15, "", ""});
    ASSERT_TRUE(exposed(main.get()));
    QAction* exit = nullptr;
    for (QAction* action : control<QMenu>("trayMenu")->actions())
        if (action->text() == QStringLiteral("Exit"))
            exit = action;
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().windowTop, 100);
    EXPECT_EQ(saved().windowLeft, 50);
}
