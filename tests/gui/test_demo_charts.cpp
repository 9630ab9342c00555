// The demo service's graphs are the first thing a new user sees: they must
// show whole in the program's graph views.
#include "Charts.h"
#include "gui/ImageView.h"

#include <QScrollBar>
#include <gtest/gtest.h>

TEST(DemoCharts, BothGraphsFitTheViewWithoutScrollBars)
{
    const auto stats = demo::demoStats(QStringLiteral("demo"), QDate(2026, 12, 15));
    for (const QImage& chart :
         {demo::drawHitsChart(QStringLiteral("demo"), stats), demo::drawPagesChart(QStringLiteral("demo"), stats)}) {
        gui::ImageView view;
        view.resize(640, 400);
        view.show();
        view.setPicture(chart);
        EXPECT_EQ(chart.size(), view.viewport()->size());
        EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
        EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    }
}
