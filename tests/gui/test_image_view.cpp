/*
 * Checks gui::ImageView by grabbing its viewport and comparing pixels against a generated pattern
 * picture, so an offset, a flip or a stray pixel shows as an inequality. The ImageViewTest fixture
 * puts the view in a window beside a line edit that takes the focus first, so a test must call
 * focusView before wheel input may count. Tests call QApplication::processEvents after setPicture
 * wherever scroll bar visibility or ranges must settle before they are read. WheelZoom runs a
 * table of wheel cases through the same fixture, one test per row.
 */
#include "gui/ImageView.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using gui::ImageView;

namespace {

// A picture in which every pixel differs, so a wrong offset or a flipped
// axis shows in a comparison.
QImage patternPicture(int width, int height)
{
    // Format_RGB32 is the format shown() converts to, so QImage equality compares like with like.
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, 40 + (x / 256) * 50 + (y / 256) * 100));
    return picture;
}

// Stops at the first pixel that differs; an image with no pixels passes as true.
bool allPixelsAre(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

void sendWheel(ImageView& view, int angleDeltaY)
{
    // The wheel lands on the viewport's centre, the point a zooming view may keep fixed.
    const QPointF at(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);
    // The y angle delta is in eighths of a degree, 120 being one standard notch; the pixel delta
    // stays empty, so only the angle delta can drive the view.
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers straight to the viewport whatever has the focus, so ignoring an unfocused
    // wheel has to be the view's own doing.
    QApplication::sendEvent(view.viewport(), &wheel);
}

// The view sits in a window next to a field that holds the focus at first,
// as on the main window.
class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view is not resized here: the 640 x 400 the first test expects is the view's own
        // size.
        window.resize(700, 480);
        view.move(0, 40);
        // Black is the colour the background checks below compare against.
        view.setBackground(Qt::black);
        window.show();
        window.activateWindow();
        // Focus tests need a really active window; the field takes the focus only after
        // activation, so the view starts without it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field.setFocus();
    }

    void focusView()
    {
        // If the ASSERT below fails it returns only from this helper, and the calling test goes on
        // with the failure recorded.
        QTest::mouseClick(view.viewport(), Qt::LeftButton);
        ASSERT_TRUE(view.hasFocus());
    }

    // Grabs the viewport alone, so neither the frame nor the scroll bars appear in what is
    // compared.
    QImage shown() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Declared first because members are destroyed in reverse order: the view and the field go
    // before their parent, which would otherwise delete them as children before their own
    // destructors ran.
    QWidget window;
    QLineEdit field{&window};
    ImageView view{&window};
};

}  // namespace

TEST_F(ImageViewTest, StartsAsAnEmptyBorderedCrosshairViewAtFullScale)
{
    EXPECT_EQ(view.size(), QSize(640, 400));
    EXPECT_EQ(view.frameShape(), QFrame::Box);
    EXPECT_EQ(view.frameShadow(), QFrame::Plain);
    EXPECT_EQ(view.lineWidth(), 1);
    // A one-pixel box line on each side takes 2 from each dimension.
    EXPECT_EQ(view.viewport()->size(), QSize(638, 398)) << "the border is part of 640 x 400";
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(view.pictureWidth(), 0);
    EXPECT_EQ(view.zoom(), 100);
}

TEST_F(ImageViewTest, EmptyViewShowsItsBackgroundAlone)
{
    for (QColor colour : {QColor(Qt::black), QColor(Qt::darkCyan)}) {
        view.setBackground(colour);
        EXPECT_TRUE(allPixelsAre(shown(), colour)) << colour.name().toStdString();
    }
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
}

TEST_F(ImageViewTest, SmallerPictureIsDrawnPixelForPixelInTheCentre)
{
    const QImage picture = patternPicture(100, 50);
    view.setPicture(picture);

    const QImage screen = shown();
    // (638 - 100) / 2 = 269 and (398 - 50) / 2 = 174.
    const QPoint origin((638 - 100) / 2, (398 - 50) / 2);
    EXPECT_EQ(screen.copy(QRect(origin, picture.size())), picture);
    QImage outside = screen;
    // Painting black over the picture leaves only its surroundings to check.
    QPainter(&outside).fillRect(QRect(origin, picture.size()), Qt::black);
    EXPECT_TRUE(allPixelsAre(outside, Qt::black)) << "background around the picture";
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
}

TEST_F(ImageViewTest, LargerPictureGetsScrollBarsAndScrolls)
{
    const QImage picture = patternPicture(1000, 800);
    view.setPicture(picture);
    QApplication::processEvents();

    ASSERT_TRUE(view.horizontalScrollBar()->isVisible());
    ASSERT_TRUE(view.verticalScrollBar()->isVisible());
    const QSize area = view.viewport()->size();
    // The maximum is the picture size less the viewport, measured after the scroll bars have taken
    // their room.
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 1000 - area.width());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 800 - area.height());
    EXPECT_EQ(shown(), picture.copy(QRect(QPoint(0, 0), area)));

    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.verticalScrollBar()->setValue(120);
    // Each axis scrolls on its own: the right edge across, row 120 down.
    EXPECT_EQ(shown(), picture.copy(QRect(QPoint(1000 - area.width(), 120), area)));
}

TEST_F(ImageViewTest, PictureWiderOnlyScrollsAcrossAndIsCentredDown)
{
    const QImage picture = patternPicture(900, 60);
    view.setPicture(picture);
    QApplication::processEvents();

    EXPECT_TRUE(view.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    const QSize area = view.viewport()->size();
    // Centred within the viewport height that remains once the horizontal bar has taken its room.
    const int top = (area.height() - 60) / 2;
    EXPECT_EQ(shown().copy(0, top, area.width(), 60), picture.copy(0, 0, area.width(), 60));
}

TEST_F(ImageViewTest, NewPictureReplacesTheOldOneWhole)
{
    // The large picture brings scroll bars first, so the check below shows they go with it.
    view.setPicture(patternPicture(900, 700));
    const QImage small = patternPicture(30, 20);
    view.setPicture(small);
    QApplication::processEvents();

    EXPECT_EQ(view.pictureWidth(), 30);
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    const QImage screen = shown();
    EXPECT_EQ(screen.copy(QRect(QPoint((638 - 30) / 2, (398 - 20) / 2), small.size())), small);
}

TEST_F(ImageViewTest, ClearEmptiesThePicture)
{
    view.setPicture(patternPicture(800, 500));
    view.clear();
    QApplication::processEvents();

    EXPECT_EQ(view.pictureWidth(), 0);
    EXPECT_TRUE(allPixelsAre(shown(), Qt::black));
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
}

// A screen reader reads an image (the picture alone: no viewport, no scroll
// bars), described as holding no graph until a picture is set and again
// after it is cleared.
TEST_F(ImageViewTest, ScreenReadersSeeAnImageThatSaysWhenItHoldsNoGraph)
{
    QAccessibleInterface* image = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->role(), QAccessible::Graphic);
    // Read anew on each call, so each check sees the description of that moment.
    const auto described = [&] { return image->text(QAccessible::Description).toStdString(); };
    EXPECT_EQ(described(), "No graph shown");
    EXPECT_EQ(image->childCount(), 0);

    view.setPicture(patternPicture(800, 500));  // with scroll bars
    QApplication::processEvents();
    EXPECT_EQ(described(), "");
    EXPECT_EQ(image->childCount(), 0);
    view.clear();
    // Clearing restores the description without any event processing in between.
    EXPECT_EQ(described(), "No graph shown");
    view.setPicture(patternPicture(30, 20));
    EXPECT_EQ(described(), "");
}

TEST_F(ImageViewTest, ZoomScalesTheDrawing)
{
    view.setPicture(patternPicture(100, 50));
    view.setZoom(200);

    const QImage screen = shown();
    // (638 - 200) / 2 = 219 and (398 - 100) / 2 = 149.
    const QRect drawn((638 - 200) / 2, (398 - 100) / 2, 200, 100);
    // QImage::scaled defaults to fast, nearest-pixel scaling, so the view must draw at 200 %
    // without smoothing.
    EXPECT_EQ(screen.copy(drawn), patternPicture(100, 50).scaled(200, 100));
    // One pixel beyond the scaled drawing on either side must still be background.
    EXPECT_EQ(screen.pixelColor(drawn.left() - 1, drawn.top()), QColor(Qt::black));
    EXPECT_EQ(screen.pixelColor(drawn.right() + 1, drawn.bottom()), QColor(Qt::black));
}

TEST_F(ImageViewTest, MousePressOnlyGivesTheFocus)
{
    view.setPicture(patternPicture(1000, 800));
    QApplication::processEvents();
    ASSERT_FALSE(view.hasFocus());

    focusView();
    // A drag and a right double click must leave the zoom, the scroll position and the picture as
    // they were.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view.viewport(), QPoint(200, 150));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseDClick(view.viewport(), Qt::RightButton);

    EXPECT_TRUE(view.hasFocus());
    EXPECT_EQ(view.zoom(), 100);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.pictureWidth(), 1000);
}

TEST_F(ImageViewTest, WheelWithoutFocusChangesNothing)
{
    view.setPicture(patternPicture(1000, 800));
    QApplication::processEvents();
    ASSERT_FALSE(view.hasFocus());

    // Out, in and in again: any of them acting would move the zoom off 100.
    sendWheel(view, -120);
    sendWheel(view, 120);
    sendWheel(view, 120);

    EXPECT_EQ(view.zoom(), 100);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

struct WheelCase {
    double startZoom;
    std::vector<int> angleDeltas;  // Qt: positive is a turn away from the user
    double expectedZoom;
};

// gtest prints a parameter with this function, so a failing row names its start zoom and deltas.
void PrintTo(const WheelCase& c, std::ostream* out)
{
    *out << c.startZoom << "% with deltas";
    for (int delta : c.angleDeltas)
        *out << ' ' << delta;
}

class WheelZoom : public ImageViewTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelZoom, EachNotchChangesTheZoomByEightPercentRounded)
{
    view.setPicture(patternPicture(200, 100));
    view.setZoom(GetParam().startZoom);
    // Without the focus the wheel is ignored, as WheelWithoutFocusChangesNothing shows.
    focusView();

    for (int delta : GetParam().angleDeltas)
        sendWheel(view, delta);

    EXPECT_EQ(view.zoom(), GetParam().expectedZoom);
}

// Each notch scales by 8 % of the current zoom, rounded, with a change of at least one point: 100
// gives 108, 108 gives 108 + 9 = 117, and 12 gives 12 - round(0.96) = 11.
INSTANTIATE_TEST_SUITE_P(Notches, WheelZoom,
                         ::testing::Values(WheelCase{100, {-120}, 108},        // towards the user: in
                                           WheelCase{100, {120}, 92},          // away from the user: out
                                           WheelCase{100, {-120, -120}, 117},  // 8.64 rounds to 9
                                           WheelCase{100, {120, 120}, 85},     // 7.36 rounds to 7
                                           WheelCase{100, {-240}, 117},        // two notches in one event
                                           WheelCase{100, {-60}, 100},         // half a notch does nothing yet
                                           WheelCase{100, {-60, -60}, 108},    // two halves make a notch
                                           WheelCase{100, {-120, 120}, 99},    // 108 - round(8.64): no way back
                                           WheelCase{32, {-120}, 35},          // 2.56 rounds to 3
                                           WheelCase{31, {-120}, 33},          // 2.48 rounds to 2
                                           WheelCase{12, {120}, 11},           // at least one point
                                           WheelCase{6, {-120}, 7},
                                           WheelCase{2, {120, 120, 120}, 1},  // never below 1 %
                                           WheelCase{6400, {-120}, 6400}));   // nor above 6400 %

TEST_F(ImageViewTest, ZoomingInKeepsTheMiddleOfTheViewInPlace)
{
    view.setPicture(patternPicture(2000, 1600));
    QApplication::processEvents();
    view.horizontalScrollBar()->setValue(500);
    view.verticalScrollBar()->setValue(400);
    const QSize area = view.viewport()->size();
    // The picture point at the middle of the viewport, in picture pixels.
    const QPointF middleBefore(500 + area.width() / 2.0, 400 + area.height() / 2.0);

    view.setZoom(200);

    const QPointF middleAfter(view.horizontalScrollBar()->value() + area.width() / 2.0,
                              view.verticalScrollBar()->value() + area.height() / 2.0);
    // At 200 % that point's coordinates double; two pixels allow for rounding of the scroll
    // values.
    EXPECT_NEAR(middleAfter.x(), middleBefore.x() * 2, 2);
    EXPECT_NEAR(middleAfter.y(), middleBefore.y() * 2, 2);
}

// A graph arrives for the tab that is not shown; when the user turns to it,
// a graph of the drawing area's size fits without scroll bars.
TEST(ImageViewOnAHiddenTab, AGraphSetWhileHiddenFitsWhenShown)
{
    QWidget tab;
    ImageView view(&tab);
    // The view keeps its hidden parent's geometry, and no layout has run yet.
    view.setGeometry(20, 24, 640, 400);
    // 638 x 398 is exactly the viewport of a 640 x 400 view with its box line, as the first
    // fixture test shows.
    view.setPicture(QImage(638, 398, QImage::Format_RGB32));
    // The tab is sized and shown only after the picture is set, as when the user later turns to
    // it.
    tab.resize(700, 480);
    tab.show();
    QApplication::processEvents();
    EXPECT_EQ(view.viewport()->size(), QSize(638, 398));
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
}
