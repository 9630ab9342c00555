/*
 * Builds the program's title and the failure text from plain string rules.
 */
#include "desktop/FailureReport.h"

#include <QFileInfo>

namespace desktop {

QString applicationTitleFor(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString failureReportText(const QString& message)
{
    // The comparison is by code unit: "!" sorts before ".", so "Failed!" stays as it is, while
    // "Failed" becomes "Failed.".
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

}  // namespace desktop
