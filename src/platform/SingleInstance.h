// One running program per user: a lock file held with flock and a local socket, both in a
// private (0700) runtime folder of the user. A second start finds the lock taken, sends an
// activation through the socket and ends; the first turns the activation into a callback.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace zotp {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Failed };

    // `name` names the lock and the socket; `runtimeDir` empty means DefaultRuntimeDir().
    explicit SingleInstance(QString name, QString runtimeDir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. Primary: the lock is ours and the socket listens (a stale socket left by
    // a crashed run is replaced). Secondary: another run holds the lock. Failed: the runtime
    // folder is not private to us or cannot be made.
    Role Acquire();
    // From a Secondary: tells the first run to come forward; true when the message was sent.
    bool ActivateFirst(int timeoutMs = 3000);
    // Primary: called on the user-interface thread for each activation from a same-user peer.
    void SetActivationHandler(std::function<void()> handler);

    QString LockPath() const;
    QString SocketPath() const;
    QString RuntimeDir() const { return m_dir; }

    // $XDG_RUNTIME_DIR/zentrel-otp when that folder is private to the user, otherwise
    // /tmp/zentrel-otp-<uid>. The folder is not created here.
    static QString DefaultRuntimeDir();
    // Creates `dir` with mode 0700 if missing; true when it is a real folder (no link) owned
    // by the user with no access for group or others.
    static bool EnsurePrivateDir(const QString& dir);
    // The only peers served are those of our own user.
    static bool IsPeerAllowed(uid_t peerUid, uid_t ownUid);

private slots:
    void onNewConnection();

private:
    void readRequests(QLocalSocket* peer);

    QString m_name;
    QString m_dir;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    std::function<void()> m_onActivate;
};

}  // namespace zotp
