// The image view of a graph tab: holds one picture and draws it at the
// current zoom, centred when smaller than the view, with scroll bars when
// larger; the rest of the view shows the background colour. Screen readers
// see an image, described as "No graph shown" while it holds no picture.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>

namespace gui {

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 640;  // border included
    static constexpr int kDefaultHeight = 400;
    // Zoom limits, in percent: the picture is scaled while drawing, but a
    // view zoomed without bound would get absurd scroll ranges.
    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 6400;

    explicit ImageView(QWidget* parent = nullptr);

    void setBackground(const QColor& colour);

    // Replaces the picture (size and pixels); it is drawn when the event
    // loop next runs. The zoom stays as it is, so a reloaded graph keeps the
    // scale the user chose.
    void setPicture(const QImage& picture);
    // Empties the picture: the view shows its background alone.
    void clear();
    int pictureWidth() const { return picture_.width(); }  // 0 when empty

    // While the program waits on the service the pointer over the picture
    // shows work in progress instead of the crosshair.
    void setBusy(bool busy);

    double zoom() const { return zoom_; }  // percent; 100 draws pixel for pixel
    void setZoom(double percent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QSize scaledPictureSize() const;
    QPoint pictureOrigin() const;  // top-left of the drawn picture in the viewport
    void describePicture();
    void updateScrollBars();
    void zoomByNotches(int notches);

    QImage picture_;
    QColor background_;
    double zoom_ = 100;
    int pendingWheelDelta_ = 0;  // high-resolution wheels send parts of a notch
};

}  // namespace gui
