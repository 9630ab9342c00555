#include "gui/WindowFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace gui {

namespace {

const QString kDesignedFamily = QStringLiteral("MS Sans Serif");

// The first of the designed font and its stand-ins that is installed. Qt
// would come to the same one through the substitutions, but only after
// asking the system for the missing designed font, which on fontconfig costs
// as much as loading a font.
QString installedFamily(const QStringList& standIns)
{
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(kDesignedFamily, Qt::CaseInsensitive))
        return kDesignedFamily;
    for (const QString& standIn : standIns) {
        if (installed.contains(standIn, Qt::CaseInsensitive))
            return standIn;
    }
    return kDesignedFamily;  // none: Qt's own fallback, as for any missing font
}

}  // namespace

QFont windowFont()
{
    static const QString family = [] {
        const QStringList standIns = {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                                      QStringLiteral("DejaVu Sans Condensed")};
        QFont::insertSubstitutions(kDesignedFamily, standIns);
        return installedFamily(standIns);
    }();
    QFont font(family);
    font.setPixelSize(11);
    return font;
}

}  // namespace gui
