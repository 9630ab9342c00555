/*
 * Lets a widget carry its screen-reader role in a dynamic property, which an accessibility factory
 * installed on first use reads back.
 */
#include "AccessibleRole.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace gui {

namespace {

constexpr char kRoleProperty[] = "accessibleRole";

QAccessibleInterface* interfaceWithItsGivenRole(const QString&, QObject* object)
{
    // Returning null lets Qt build its usual interface for the object.
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    // The comma expression installs the factory once per process, on the first call.
    static const bool installed = (QAccessible::installFactory(&interfaceWithItsGivenRole), true);
    (void)installed;
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

}  // namespace gui
