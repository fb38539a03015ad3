// One running program per user: a lock file held with flock and a local socket, both in a
// private (0700) runtime folder of the user. A second start finds the lock taken, sends one
// command word through the socket and ends; the first turns each word into a callback.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace zotp {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Failed: the lock or socket could not be set up for a passing reason (the program may
    // start without the check). Refused: the runtime folder belongs to another user, is open
    // to others or is a link; starting would let someone else answer for us.
    enum class Role { Primary, Secondary, Failed, Refused };

    // The words a second start may send; anything else on the channel is ignored.
    enum class Command { Activate, Show, Configure, Upgrade, Quit };
    static std::string_view CommandWord(Command command);
    static std::optional<Command> ParseCommand(std::string_view word);

    // `name` names the lock and the socket; `runtimeDir` empty means DefaultRuntimeDir().
    explicit SingleInstance(QString name, QString runtimeDir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. Primary: the lock is ours and the socket listens (a stale socket left by
    // a crashed run is replaced). Secondary: another run holds the lock.
    Role Acquire();
    // From a Secondary: hands one command to the first run; true when it was sent.
    bool SendCommand(Command command, int timeoutMs = 3000);
    bool ActivateFirst(int timeoutMs = 3000) { return SendCommand(Command::Activate, timeoutMs); }
    // Primary: called on the user-interface thread for each command from a same-user peer.
    void SetCommandHandler(std::function<void(Command)> handler);
    // Primary: called for the Activate command only (a shorthand of SetCommandHandler).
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

private:
    struct Peer {
        QSocketNotifier* notifier = nullptr;
        std::string pending;
    };

    void acceptPeers();
    void readPeer(int fd);
    void dropPeer(int fd);

    QString m_name;
    QString m_dir;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    std::map<int, Peer> m_peers;
    std::function<void(Command)> m_onCommand;
};

}  // namespace zotp
