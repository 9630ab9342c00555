// The StatusNotifierItem and its com.canonical.dbusmenu menu, with Qt D-Bus.
// Qt's own tray icon speaks this protocol too, but only when a watcher runs at
// its first use in the process, it drops the point where the host wants the
// menu, and it exports a menu only when set as the icon's context menu, which
// an X11 tray then pops up by itself before the program comes to the front.
#include "StatusNotifierItem.h"
#include "DesktopLog.h"
#include "StatusNotifierTypes.h"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include <vector>

namespace desktop::sni {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// --- The menu -------------------------------------------------------------

// The actions of a QMenu as dbusmenu items: the root (id 0) holds them in
// order, each with an id of its own for the menu's lifetime.
//
// Qt D-Bus finds the types of exported methods by name: the protocol's types
// are spelt in full in their signatures, never through an alias.
class MenuExport : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit MenuExport(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu)
    {
        if (!menu_)
            return;
        for (QAction* action : menu_->actions())
            idOf(action);
        menu_->installEventFilter(this);
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   desktop::sni::MenuLayoutItem& layout)
    {
        if (parentId == 0) {
            layout = {0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
            if (recursionDepth != 0 && menu_) {
                for (QAction* action : menu_->actions())
                    layout.children.append({idOf(action), propertiesOf(action, propertyNames), {}});
            }
        } else if (QAction* action = knownAction(parentId)) {
            layout = {parentId, propertiesOf(action, propertyNames), {}};
        }
        return revision_;
    }

    QList<desktop::sni::MenuItemProperties> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        QList<MenuItemProperties> found;
        if (!menu_)
            return found;
        for (QAction* action : menu_->actions()) {
            if (ids.isEmpty() || ids.contains(idOf(action)))
                found.append({idOf(action), propertiesOf(action, propertyNames)});
        }
        return found;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        QAction* action = knownAction(id);
        if (!action)
            return QDBusVariant(0);
        const QVariantMap found = propertiesOf(action, {name});
        if (found.isEmpty())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No property %1").arg(name));
        return QDBusVariant(found.value(name, 0));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint)
    {
        if (!handleEvent(id, eventId))
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item %1").arg(id));
    }

    QList<int> EventGroup(const QList<desktop::sni::MenuEvent>& events)
    {
        QList<int> idErrors;
        for (const MenuEvent& event : events) {
            if (!handleEvent(event.id, event.eventId))
                idErrors.append(event.id);
        }
        return idErrors;
    }

    // The items never change on being shown: nothing to update.
    bool AboutToShow(int id)
    {
        if (id != 0)
            knownAction(id);
        return false;
    }

    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        idErrors.clear();
        for (int id : ids) {
            if (id != 0 && !actionOf(id))
                idErrors.append(id);
        }
        return {};
    }

signals:
    // The dbusmenu protocol's signals: updated properties, removed ones; the
    // layout's revision and the parent whose children changed. (Unnamed: moc
    // writes their definitions with names of its own.)
    void ItemsPropertiesUpdated(const QList<desktop::sni::MenuItemProperties>&,
                                const QList<desktop::sni::MenuItemPropertyNames>&);
    void LayoutUpdated(uint, int);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == menu_) {
            if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved) {
                if (event->type() == QEvent::ActionAdded)
                    idOf(static_cast<QActionEvent*>(event)->action());
                emit LayoutUpdated(++revision_, 0);
            } else if (event->type() == QEvent::ActionChanged) {
                QAction* action = static_cast<QActionEvent*>(event)->action();
                emit ItemsPropertiesUpdated({{idOf(action), propertiesOf(action, {})}}, {});
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int idOf(QAction* action)
    {
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (ids_[i] == action)
                return int(i) + 1;
        }
        ids_.emplace_back(action);
        return int(ids_.size());
    }

    // The action of `id` while it is in the menu; nullptr otherwise.
    QAction* actionOf(int id) const
    {
        if (id < 1 || std::size_t(id) > ids_.size() || !menu_)
            return nullptr;
        QAction* action = ids_[std::size_t(id) - 1];
        return menu_->actions().contains(action) ? action : nullptr;
    }

    // The same, answering the call with an error when there is none.
    QAction* knownAction(int id)
    {
        QAction* action = actionOf(id);
        if (!action && calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item %1").arg(id));
        return action;
    }

    static QVariantMap propertiesOf(const QAction* action, const QStringList& names)
    {
        const QVariantMap all{{QStringLiteral("label"), action->text()},
                              {QStringLiteral("enabled"), action->isEnabled()},
                              {QStringLiteral("visible"), action->isVisible()}};
        if (names.isEmpty())
            return all;
        QVariantMap chosen;
        for (const QString& name : names) {
            if (all.contains(name))
                chosen.insert(name, all.value(name));
        }
        return chosen;
    }

    // A click triggers the action from the event loop, once the host's call
    // has been answered: what it starts may wait in a message box.
    bool handleEvent(int id, const QString& eventId)
    {
        QAction* action = actionOf(id);
        if (!action)
            return id == 0;
        if (eventId == QLatin1String("clicked"))
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
        return true;
    }

    QPointer<QMenu> menu_;
    std::vector<QPointer<QAction>> ids_;
    uint revision_ = 1;
};

// --- The item --------------------------------------------------------------

class ItemExport;

class BusStatusNotifierItem : public StatusNotifierItem {
public:
    BusStatusNotifierItem(const QIcon& icon, const QString& title, QMenu* menu);
    ~BusStatusNotifierItem() override;

    bool watcherRunning() const override { return watcherRunning_; }
    bool isRegistered() const override { return registered_; }

    void requestContextMenu(const QPoint& at)
    {
        QMetaObject::invokeMethod(
            this, [this, at] { emit contextMenuRequested(at); }, Qt::QueuedConnection);
    }

private:
    void watcherChanged(bool running);
    void sendRegistration();

    const int number_;  // of the items made in this process
    // A connection of the item's own: the host calls every item at the same
    // object paths, so two items of one process need two connections.
    QDBusConnection connection_;
    const QString serviceName_;
    bool watcherRunning_ = false;
    bool registered_ = false;
    int registrationsSent_ = 0;
};

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class ItemExport : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QList<desktop::sni::IconPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(desktop::sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    ItemExport(BusStatusNotifierItem* item, const QIcon& icon, const QString& title)
        : QObject(item),
          item_(item),
          title_(title),
          pixmaps_(pixmapsOf(icon))
    {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return title_; }
    QString title() const { return title_; }
    QString status() const { return QStringLiteral("Active"); }
    QString iconName() const { return {}; }  // the pictures are the icon
    QList<IconPixmap> iconPixmap() const { return pixmaps_; }
    ToolTip toolTip() const { return {{}, {}, title_, {}}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

public slots:
    void ContextMenu(int x, int y) { item_->requestContextMenu(QPoint(x, y)); }
    // Left, middle and double clicks on the icon do nothing, as in any tray.
    void Activate(int, int) {}
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString&) {}

private:
    BusStatusNotifierItem* item_;
    const QString title_;
    const QList<IconPixmap> pixmaps_;
};

int itemsMade = 0;

BusStatusNotifierItem::BusStatusNotifierItem(const QIcon& icon, const QString& title, QMenu* menu)
    : number_(++itemsMade),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                QStringLiteral("brovanta-status-notifier-%1").arg(number_))),
      serviceName_(
          QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(number_))
{
    if (!connection_.isConnected())
        return;  // no session bus: no watcher either
    registerTypes();
    connection_.registerObject(kItemPath, new ItemExport(this, icon, title),
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    connection_.registerObject(kMenuPath, new MenuExport(menu, this), QDBusConnection::ExportAllContents);
    connection_.registerService(serviceName_);

    auto* watcher =
        new QDBusServiceWatcher(kWatcherService, connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { watcherChanged(!newOwner.isEmpty()); });
    watcherChanged(connection_.interface()->isServiceRegistered(kWatcherService));
}

BusStatusNotifierItem::~BusStatusNotifierItem() { QDBusConnection::disconnectFromBus(connection_.name()); }

void BusStatusNotifierItem::watcherChanged(bool running)
{
    watcherRunning_ = running;
    registered_ = false;
    if (running)
        sendRegistration();  // a watcher that comes back knows the item no more
    emit stateChanged();
}

void BusStatusNotifierItem::sendRegistration()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    const int attempt = ++registrationsSent_;
    auto* reply = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Only the answer to the latest request counts: an earlier watcher may be gone.
        if (attempt != registrationsSent_)
            return;
        if (finished->isError()) {
            qCWarning(desktopLog) << "the notification area's watcher refused the icon:" << finished->error().message();
            return;
        }
        registered_ = true;
        emit stateChanged();
    });
}

}  // namespace desktop::sni

namespace desktop {

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::create(const QIcon& icon, const QString& title, QMenu* menu)
{
    return std::make_unique<sni::BusStatusNotifierItem>(icon, title, menu);
}

}  // namespace desktop

#include "StatusNotifierItem.moc"
