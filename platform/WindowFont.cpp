/*
 * Returns an 11-pixel font named MS Sans Serif, and on the first call registers narrow substitute
 * families so that systems without that font fall back to them.
 */
#include "platform/WindowFont.h"

#include <QStringList>

namespace platform {

QFont WindowFont()
{
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                                    QStringLiteral("DejaVu Sans Condensed")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

}  // namespace platform
