#include "gui/ProgramIcon.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace gui {

QIcon programIcon()
{
    static const QIcon icon = [] {
        // A PNG, read as one: Qt's reader would otherwise load every image
        // format plug-in to ask whether it reads "png" before its own does.
        QImageReader reader(QStringLiteral(":/brovanta.png"), "png");
        reader.setAutoDetectImageFormat(false);
        return QIcon(QPixmap::fromImage(reader.read()));
    }();
    return icon;
}

}  // namespace gui
