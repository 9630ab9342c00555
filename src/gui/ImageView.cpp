#include "gui/ImageView.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr int kWheelNotch = 120;  // angle delta of one notch, in eighths of a degree
constexpr double kZoomStepShare = 0.08;
constexpr int kScrollStep = 20;

// What a screen reader reads: an image, named by whoever shows it, whose
// description says when it holds no picture. The picture is all there is to
// read: the viewport and the scroll bars are no objects of their own.
class ImageViewAccessible : public QAccessibleWidget {
public:
    explicit ImageViewAccessible(ImageView* view) : QAccessibleWidget(view, QAccessible::Graphic) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* imageViewInterface(const QString&, QObject* object)
{
    auto* view = qobject_cast<ImageView*>(object);
    return view ? new ImageViewAccessible(view) : nullptr;
}

// Keeps the point at the middle of the viewport in place while the content
// grows or shrinks along one axis.
int keptScrollValue(int value, int viewportLength, int oldContent, int newContent)
{
    if (oldContent <= viewportLength || oldContent == 0)
        return (newContent - viewportLength) / 2;
    const double middle = (value + viewportLength / 2.0) / oldContent;
    return static_cast<int>(std::lround(middle * newContent - viewportLength / 2.0));
}

}  // namespace

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent), background_(palette().color(QPalette::Button))
{
    static const bool installed = (QAccessible::installFactory(&imageViewInterface), true);
    (void)installed;
    describePicture();
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::CrossCursor);  // over the picture area, not the scroll bars
    // Everything is painted here; no second fill underneath.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(kScrollStep);
    verticalScrollBar()->setSingleStep(kScrollStep);
    resize(kDefaultWidth, kDefaultHeight);
}

QSize ImageView::sizeHint() const { return {kDefaultWidth, kDefaultHeight}; }

void ImageView::setBackground(const QColor& colour)
{
    background_ = colour;
    viewport()->update();
}

void ImageView::setBusy(bool busy) { viewport()->setCursor(busy ? Qt::BusyCursor : Qt::CrossCursor); }

void ImageView::setPicture(const QImage& picture)
{
    picture_ = picture;
    describePicture();
    updateScrollBars();
    // Drawn as soon as the event loop runs, in the same pass as whatever
    // else the answer changed (the status pane's "OK").
    viewport()->update();
}

void ImageView::clear()
{
    if (picture_.isNull())
        return;  // nothing on show changes: no repaint
    picture_ = QImage();
    describePicture();
    updateScrollBars();
    viewport()->update();
}

void ImageView::describePicture()
{
    setAccessibleDescription(picture_.isNull() ? QStringLiteral("No graph shown") : QString());
}

void ImageView::setZoom(double percent)
{
    const double zoom = std::clamp(percent, kMinZoom, kMaxZoom);
    if (zoom == zoom_)
        return;
    const QSize oldSize = scaledPictureSize();
    zoom_ = zoom;
    const QSize newSize = scaledPictureSize();
    const QSize area = viewport()->size();
    const int x = keptScrollValue(horizontalScrollBar()->value(), area.width(), oldSize.width(), newSize.width());
    const int y = keptScrollValue(verticalScrollBar()->value(), area.height(), oldSize.height(), newSize.height());
    updateScrollBars();
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
    viewport()->update();
}

QSize ImageView::scaledPictureSize() const
{
    if (picture_.isNull())
        return {0, 0};
    auto scaled = [this](int length) { return std::max(1, static_cast<int>(std::lround(length * zoom_ / 100.0))); };
    return {scaled(picture_.width()), scaled(picture_.height())};
}

QPoint ImageView::pictureOrigin() const
{
    const QSize content = scaledPictureSize();
    const QSize area = viewport()->size();
    const int x =
        content.width() < area.width() ? (area.width() - content.width()) / 2 : -horizontalScrollBar()->value();
    const int y =
        content.height() < area.height() ? (area.height() - content.height()) / 2 : -verticalScrollBar()->value();
    return {x, y};
}

void ImageView::updateScrollBars()
{
    // From the view's own size rather than the viewport's: a view on a tab
    // not yet shown has no laid-out viewport, and a picture set then would
    // get scroll bars it does not need.
    const QSize content = scaledPictureSize();
    QSize area = maximumViewportSize();
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool across = content.width() > area.width();
    bool down = content.height() > area.height();
    across = across || (down && content.width() > area.width() - barExtent);
    down = down || (across && content.height() > area.height() - barExtent);
    if (across)
        area.rheight() -= barExtent;
    if (down)
        area.rwidth() -= barExtent;
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - area.height()));
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, background_);
    if (picture_.isNull())
        return;
    // Only the visible part of the picture is scaled, whatever the zoom.
    const QSize content = scaledPictureSize();
    const QRect target(pictureOrigin(), content);
    const QRect visible = target & area;
    if (visible.isEmpty())
        return;
    const double scaleX = double(content.width()) / picture_.width();
    const double scaleY = double(content.height()) / picture_.height();
    const QRectF source((visible.x() - target.x()) / scaleX, (visible.y() - target.y()) / scaleY,
                        visible.width() / scaleX, visible.height() / scaleY);
    painter.drawImage(QRectF(visible), picture_, source);
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ImageView::scrollContentsBy(int, int) { viewport()->update(); }

// The mouse only gives the view the focus: no panning, no selection.
void ImageView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void ImageView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// The wheel zooms, and only while the view has the focus; it never scrolls.
void ImageView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (!hasFocus())
        return;
    pendingWheelDelta_ += event->angleDelta().y();
    const int notches = pendingWheelDelta_ / kWheelNotch;
    pendingWheelDelta_ -= notches * kWheelNotch;
    // Qt reports a notch away from the user as positive: that one zooms out.
    zoomByNotches(-notches);
}

void ImageView::zoomByNotches(int notches)
{
    double zoom = zoom_;
    for (; notches != 0; notches += notches > 0 ? -1 : 1) {
        const double step = std::max(1.0, std::round(zoom * kZoomStepShare));
        zoom = std::clamp(notches > 0 ? zoom + step : zoom - step, kMinZoom, kMaxZoom);
    }
    setZoom(zoom);
}

}  // namespace gui
