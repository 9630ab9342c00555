#include "desktop/FailureReport.h"

#include "desktop/Desktop.h"

#include <QFileInfo>

#include <exception>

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
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

FailureReport::FailureReport(Desktop& desktop, QString title) : desktop_(desktop), title_(std::move(title)) {}

void FailureReport::show(const QString& message) const
{
    desktop_.showMessage(failureReportText(message), title_, MessageIcon::Error);
}

void FailureReport::run(const std::function<void()>& handler) const noexcept
{
    try {
        try {
            handler();
        } catch (const std::exception& e) {
            show(QString::fromUtf8(e.what()));
        } catch (...) {
            show(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // The report itself failed (out of memory): nothing more can be shown.
    }
}

}  // namespace desktop
