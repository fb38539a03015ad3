#include "platform/TrayIcon.h"

#include <dlfcn.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMenu>

#include "platform/MessageWindow.h"
#include "platform/Pictures.h"

namespace zotp {

namespace {

constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
// A service that is started on first use may take a moment; the balloon is not worth more.
constexpr int kNotifyTimeoutMs = 5000;

// An X tray learns of the icon from a request that Qt only queues; it would leave with
// everything else once the event loop first runs, after the rest of the start. Sending it
// now puts the icon in the tray while the program still prepares its dialogs. Only X needs
// this, and there the X client library is already loaded by the platform plugin.
void SendPendingRequests() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        return;
    }
    using Flush = int (*)(xcb_connection_t*);
    if (auto flush = reinterpret_cast<Flush>(::dlsym(library, "xcb_flush"))) {
        flush(x11->connection());
    }
    ::dlclose(library);
}

}  // namespace

TrayIcon::TrayIcon(WindowHandle target, unsigned callbackMessage, uintptr_t iconId, QObject* parent)
    : QObject(parent),
      m_target(target),
      m_message(callbackMessage),
      m_iconId(iconId),
      m_icon(new QSystemTrayIcon(this)) {
    Pictures::Init();
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::HandleActivation);
}

TrayIcon::~TrayIcon() {
    if (m_menu != nullptr) {
        delete m_menu;
    }
}

void TrayIcon::SetIcon(const QIcon& icon) {
    m_icon->setIcon(icon);
}

void TrayIcon::SetToolTip(const QString& text, int maxChars) {
    m_icon->setToolTip(text.left(std::max(0, maxChars)));
}

QString TrayIcon::ToolTip() const {
    return m_icon->toolTip();
}

void TrayIcon::Show() {
    m_icon->show();
    SendPendingRequests();
}

void TrayIcon::Hide() {
    m_icon->hide();
}

bool TrayIcon::IsVisible() const {
    return m_icon->isVisible();
}

void TrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutMs) {
    m_balloon = Balloon{title, text, timeoutMs};
    emit balloonShown(title, text);
    // On a status-notifier tray Qt gives the balloon to the notification service itself; on
    // a classic tray it would draw the balloon in this process, fonts and all. Without any
    // tray there is no icon for the balloon to speak of.
    if (!IsAvailable() || IsStatusNotifier()) {
        ShowBalloonOurselves();
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ShowBalloonOurselves();
        return;
    }
    // The service is asked first whether it reads markup in the text, then given the balloon;
    // both answers come back through the event loop, and any failure falls back to Qt.
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QLatin1String(kNotifications), QLatin1String(kNotificationsPath),
        QLatin1String(kNotifications), QStringLiteral("GetCapabilities"));
    if (!bus.callWithCallback(ask, this, SLOT(onCapabilities(QStringList)),
                              SLOT(onNotifyFailed(QDBusError)), kNotifyTimeoutMs)) {
        ShowBalloonOurselves();
    }
}

void TrayIcon::onCapabilities(const QStringList& capabilities) {
    if (!m_balloon) {
        return;
    }
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QLatin1String(kNotifications), QLatin1String(kNotificationsPath),
        QLatin1String(kNotifications), QStringLiteral("Notify"));
    notify << QGuiApplication::applicationDisplayName() << uint(0)
           << QStringLiteral("dialog-information") << m_balloon->title
           << (markup ? m_balloon->text.toHtmlEscaped() : m_balloon->text) << QStringList() << hints
           << m_balloon->timeoutMs;
    if (!QDBusConnection::sessionBus().callWithCallback(notify, this, SLOT(onNotified(uint)),
                                                        SLOT(onNotifyFailed(QDBusError)),
                                                        kNotifyTimeoutMs)) {
        ShowBalloonOurselves();
    }
}

void TrayIcon::onNotified(uint) {
    m_balloon.reset();
}

void TrayIcon::onNotifyFailed(const QDBusError&) {
    ShowBalloonOurselves();
}

void TrayIcon::ShowBalloonOurselves() {
    if (m_balloon) {
        m_icon->showMessage(m_balloon->title, m_balloon->text, QSystemTrayIcon::Information,
                            m_balloon->timeoutMs);
        m_balloon.reset();
    }
}

QMenu* TrayIcon::BuildMenu(const std::vector<MenuItem>& items) {
    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("trayMenu"));
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.icon, item.text);
        action->setData(item.commandId);
        action->setObjectName(QStringLiteral("trayCommand%1").arg(item.commandId));
    }
    return menu;
}

void TrayIcon::PopupMenu(const std::vector<MenuItem>& items, QPoint screenPos) {
    if (m_menu != nullptr) {
        m_menu->close();
        m_menu->deleteLater();
    }
    m_menu = BuildMenu(items);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    connect(m_menu, &QMenu::triggered, this,
            [this](QAction* action) { sendCommand(action->data().toInt()); });
    m_menu->popup(screenPos);
    m_menu->activateWindow();
    m_menu->raise();
}

QMenu* TrayIcon::OpenMenu() const {
    return m_menu != nullptr && m_menu->isVisible() ? m_menu.data() : nullptr;
}

void TrayIcon::sendCommand(int commandId) {
    SendMessage(m_target, kWmCommand, static_cast<uintptr_t>(commandId), 0);
}

void TrayIcon::HandleActivation(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            SendMessage(m_target, m_message, m_iconId, kLeftDoubleClick);
            break;
        case QSystemTrayIcon::Trigger:
            // A classic tray also reports the first click of every double click this way.
            if (IsStatusNotifier()) {
                SendMessage(m_target, m_message, m_iconId, kLeftDoubleClick);
            }
            break;
        case QSystemTrayIcon::Context:
            SendMessage(m_target, m_message, m_iconId, kRightButtonUp);
            break;
        default:
            break;
    }
}

bool TrayIcon::IsStatusNotifier() const {
    if (!m_statusNotifier.has_value()) {
        m_statusNotifier = IsAvailable() && StatusNotifierHostRegistered();
    }
    return *m_statusNotifier;
}

bool TrayIcon::StatusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
}

bool TrayIcon::IsAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace zotp
