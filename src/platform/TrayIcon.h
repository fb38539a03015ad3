// The notification-area icon: icon, tooltip, balloon and a pop-up menu of commands. Clicks and
// commands reach a message window as messages, as the program's handlers expect them.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <optional>
#include <vector>

#include "platform/WindowHandle.h"

class QDBusError;
class QMenu;

namespace zotp {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Notification codes (lParam of the callback message).
    static constexpr intptr_t kLeftDoubleClick = 515;
    static constexpr intptr_t kRightButtonUp = 517;

    // One menu entry: a command, or a separator when `separator` is set.
    struct MenuItem {
        int commandId = 0;
        QString text;
        bool separator = false;
        QIcon icon;

        static MenuItem Command(int id, const QString& text, const QIcon& icon = {}) {
            return MenuItem{id, text, false, icon};
        }
        static MenuItem Separator() { return MenuItem{0, QString(), true, QIcon()}; }
    };

    // Clicks are sent to `target` as (callbackMessage, iconId, code).
    TrayIcon(WindowHandle target, unsigned callbackMessage, uintptr_t iconId,
             QObject* parent = nullptr);
    ~TrayIcon() override;

    void SetIcon(const QIcon& icon);
    // Tooltip text; longer texts are cut to `maxChars` UTF-16 units (the tray's field size).
    void SetToolTip(const QString& text, int maxChars = 127);
    QString ToolTip() const;
    void Show();
    void Hide();
    bool IsVisible() const;
    // Shows a balloon message with an information icon. The desktop's notification service
    // shows it when there is one, as the shell does elsewhere; Qt draws it otherwise.
    void ShowBalloon(const QString& title, const QString& text, int timeoutMs);

    // Builds the menu (owned by the caller); each command action carries its id as data().
    static QMenu* BuildMenu(const std::vector<MenuItem>& items);
    // Shows `items` at `screenPos`, top-most; the chosen command is sent to the target window
    // as (kWmCommand, commandId, 0). Returns at once; the menu deletes itself when closed.
    void PopupMenu(const std::vector<MenuItem>& items, QPoint screenPos);
    // The menu last opened by PopupMenu while it is shown, else nullptr (tests).
    QMenu* OpenMenu() const;

    // Delivers what the desktop reported, as the click messages above (also a test seam). On a
    // status-notifier tray a click arrives as one activation (Trigger), never as a double
    // click: there the activation is the open gesture and is sent as a double click.
    void HandleActivation(QSystemTrayIcon::ActivationReason reason);
    // True when the desktop has a notification area.
    static bool IsAvailable();
    // True when the icon lives on a status-notifier tray (KDE Plasma, GNOME with the
    // AppIndicator extension, most current desktops) rather than a classic notification area.
    // Asked once, when first needed; without a notification area the session bus is never
    // asked.
    bool IsStatusNotifier() const;
    void SetStatusNotifier(bool statusNotifier) { m_statusNotifier = statusNotifier; }  // tests
    // The question Qt asks before it puts an icon on such a tray: a status-notifier watcher on
    // the session bus with a host registered.
    static bool StatusNotifierHostRegistered();

signals:
    // A balloon was handed on (to the notification service or to Qt), with its texts.
    void balloonShown(const QString& title, const QString& text);

private slots:
    void onCapabilities(const QStringList& capabilities);
    void onNotified(uint id);
    void onNotifyFailed(const QDBusError& error);

private:
    void sendCommand(int commandId);
    void ShowBalloonOurselves();

    struct Balloon {
        QString title;
        QString text;
        int timeoutMs = 0;
    };

    WindowHandle m_target;
    unsigned m_message;
    uintptr_t m_iconId;
    QSystemTrayIcon* m_icon;
    QPointer<QMenu> m_menu;
    mutable std::optional<bool> m_statusNotifier;
    // The balloon on its way to the notification service; shown by Qt if the service fails.
    std::optional<Balloon> m_balloon;
};

}  // namespace zotp
