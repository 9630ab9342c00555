#include "LinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace gui {

namespace {

// What a screen reader reads: a link named by its text, which its press
// action opens.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const LinkLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            emit static_cast<LinkLabel*>(widget())->clicked();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* linkInterface(const QString&, QObject* object)
{
    auto* link = qobject_cast<LinkLabel*>(object);
    return link ? new LinkAccessible(link) : nullptr;
}

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    static const bool installed = (QAccessible::installFactory(&linkInterface), true);
    (void)installed;
    // Blue and underlined; family and size follow the window's font (a style
    // sheet would keep the application's).
    QPalette blue;
    blue.setColor(QPalette::Link, Qt::blue);
    setPalette(blue);
    setForegroundRole(QPalette::Link);
    QFont underlined;
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    // QLabel gives a label that takes the focus a text document of its own
    // (when its text is set, when it is polished, when it takes the focus),
    // which draws this plain line no differently, yet loads the application's
    // font beside the window's and lays the line out again at every change.
    // This one is drawn as a label that takes no focus: its text is set
    // before its focus policy, and those two events skip QLabel.
    setTextFormat(Qt::PlainText);
    setText(text);
    // Tab only: a click opens the link and leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

bool LinkLabel::event(QEvent* event)
{
    if (event->type() == QEvent::Polish) {
        // Placed before its font is known: it fits once polished.
        fitWidthToText();
        // QLabel's polish would only make the text document (see above).
        return QFrame::event(event);  // NOLINT(bugprone-parent-virtual-call)
    }
    return QLabel::event(event);
}

void LinkLabel::focusInEvent(QFocusEvent* event)
{
    // QLabel's would only make the text document and hand it the focus.
    QFrame::focusInEvent(event);  // NOLINT(bugprone-parent-virtual-call)
}

void LinkLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && testAttribute(Qt::WA_WState_Polished))
        fitWidthToText();
}

void LinkLabel::fitWidthToText() { resize(sizeHint().width(), height()); }

void LinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    const bool opens = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (!opens || (event->modifiers() & ~Qt::KeypadModifier)) {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())  // a held key opens it once
        emit clicked();
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: its first click has opened the link.
    pressed_ = false;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        emit clicked();
}

}  // namespace gui
