#include "desktop/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

// A 1280 x 1024 primary screen with its free area below a 30-pixel panel, and
// a monitor of the same size to its left.
const QList<QRect> sideBySide{QRect(0, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)};
// The same primary screen, and a smaller monitor to its right and lower down,
// with 720 pixels of desktop between them that no screen shows.
const QList<QRect> withAGap{QRect(0, 0, 1280, 1024), QRect(2000, 200, 1024, 768)};

struct PlacementCase {
    const char* name;
    const QList<QRect>* screens;
    QPoint stored;
    QPoint placed;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class ReachablePosition : public ::testing::TestWithParam<PlacementCase> {};

}  // namespace

// The window's whole area counts, not its top-left corner alone: a window
// whose corner is off every screen while the rest of it shows stays put.
TEST_P(ReachablePosition, KeepsAWindowThatTouchesAScreenAndMovesOneThatTouchesNone)
{
    EXPECT_EQ(desktop::reachablePosition(GetParam().stored, QSize(745, 592), *GetParam().screens, QPoint(0, 30)),
              GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReachablePosition,
    ::testing::Values(PlacementCase{"OnThePrimaryScreen", &sideBySide, {100, 200}, {100, 200}},
                      PlacementCase{"OnTheLeftMonitor", &sideBySide, {-1200, 80}, {-1200, 80}},
                      PlacementCase{"OneCornerPixelOnScreen", &sideBySide, {1279, 1023}, {1279, 1023}},
                      PlacementCase{"JustRightOfEveryScreen", &sideBySide, {1280, 0}, {0, 30}},
                      PlacementCase{"JustAboveEveryScreen", &sideBySide, {0, -592}, {0, 30}},
                      PlacementCase{"AMonitorSinceRemoved", &sideBySide, {-100000, 0}, {0, 30}},
                      PlacementCase{"BelowBothScreens", &sideBySide, {-1200, 2000}, {0, 30}},
                      PlacementCase{"CornerLeftOfTheLeftMonitorRestOnIt", &sideBySide, {-1600, 100}, {-1600, 100}},
                      PlacementCase{"CornerAboveThePrimaryRestOnIt", &sideBySide, {200, -300}, {200, -300}},
                      PlacementCase{"OnlyTheBottomRightPixelOnScreen", &sideBySide, {-2024, -591}, {-2024, -591}},
                      PlacementCase{"CornerInTheGapRestOnTheRightMonitor", &withAGap, {1500, 300}, {1500, 300}},
                      PlacementCase{"CornerAboveTheRightMonitorRestOnIt", &withAGap, {2100, 0}, {2100, 0}},
                      PlacementCase{"CornerInTheGapTouchingNoScreen", &withAGap, {1281, 1000}, {0, 30}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });
