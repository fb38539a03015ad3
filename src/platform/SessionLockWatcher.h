// Reports the moments at which the open token key is to be locked away: the session's lock
// (logind's Lock for this session on the system bus, and the desktop screensaver's
// ActiveChanged(true) on the session bus, for desktops that do not tell logind), and the
// start of a system sleep (logind's PrepareForSleep(true)). Each signal counts only from the
// owner of its service's well-known name. A bus that cannot be reached gives no events and
// nothing fails.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

struct DBusMessage;

namespace zotp {

class PrivateBus;

class SessionLockWatcher : public QObject {
    Q_OBJECT
public:
    explicit SessionLockWatcher(QObject* parent = nullptr);
    ~SessionLockWatcher() override;

    // Starts the watches asked for; true when at least one of them runs.
    bool Start(bool screenLock, bool suspend);
    // This session's object at logind (empty when it was not found), the connections' own
    // names, and how many signals of the watched kinds reached them and were judged (tests
    // address the watcher and wait on it).
    QString SessionPath() const { return m_sessionPath; }
    QString SystemBusName() const;
    QString SessionBusName() const;
    int SignalsJudged() const { return m_judged; }

signals:
    void lockRequested();

private:
    void OnSystemMessage(DBusMessage* message);
    void OnSessionMessage(DBusMessage* message);
    bool WatchSystemBus(bool screenLock, bool suspend);
    bool WatchScreensavers();
    void FindSession();

    std::unique_ptr<PrivateBus> m_system;
    std::unique_ptr<PrivateBus> m_session;
    QString m_sessionPath;
    bool m_screenLock = false;
    bool m_suspend = false;
    int m_judged = 0;
};

}  // namespace zotp
