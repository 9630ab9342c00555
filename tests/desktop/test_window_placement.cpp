#include "desktop/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    QPoint stored;
    QPoint placed;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class ReachablePosition : public ::testing::TestWithParam<PlacementCase> {};

}  // namespace

// A 1280 x 1024 primary screen with its free area below a 30-pixel panel, and
// a monitor of the same size to its left.
TEST_P(ReachablePosition, KeepsAWindowThatTouchesAScreenAndMovesOneThatTouchesNone)
{
    const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)};
    EXPECT_EQ(desktop::reachablePosition(GetParam().stored, QSize(745, 592), screens, QPoint(0, 30)),
              GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(Table, ReachablePosition,
                         ::testing::Values(PlacementCase{"OnThePrimaryScreen", {100, 200}, {100, 200}},
                                           PlacementCase{"OnTheLeftMonitor", {-1200, 80}, {-1200, 80}},
                                           PlacementCase{"OneCornerPixelOnScreen", {1279, 1023}, {1279, 1023}},
                                           PlacementCase{"JustRightOfEveryScreen", {1280, 0}, {0, 30}},
                                           PlacementCase{"JustAboveEveryScreen", {0, -592}, {0, 30}},
                                           PlacementCase{"AMonitorSinceRemoved", {-100000, 0}, {0, 30}},
                                           PlacementCase{"BelowBothScreens", {-1200, 2000}, {0, 30}}),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                             return std::string(info.param.name);
                         });
