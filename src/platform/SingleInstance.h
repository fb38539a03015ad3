// One running program per user: a lock file held with flock and a local socket, both in a
// private (0700) runtime folder of the user. A second start finds the lock taken, sends one
// command word through the socket and ends; the first turns each word into a callback.
// Even a process of the same user gets only a bounded share of the first run: a few
// connections at a time, a short time and a few bytes each, and a word that is already
// waiting to be carried out is not queued again.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;
class QTimer;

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

    // What one run grants the peers on its channel.
    struct Limits {
        std::size_t maxPeers = 8;         // connections served at once; more wait unaccepted
        std::size_t maxPeerBytes = 1024;  // a connection that sends more is closed
        int peerTimeMs = 2000;            // a connection is closed this long after its accept
        int acceptRetryMs = 500;          // out of descriptors: the next try at accepting
    };

    // `name` names the lock and the socket; `runtimeDir` empty means DefaultRuntimeDir().
    explicit SingleInstance(QString name, QString runtimeDir = {}, QObject* parent = nullptr);
    SingleInstance(QString name, QString runtimeDir, Limits limits, QObject* parent = nullptr);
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

    // The connections being served, and the calls of accept so far (for tests).
    std::size_t PeerCount() const { return m_peers.size(); }
    std::uint64_t AcceptAttempts() const { return m_acceptAttempts; }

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
        QTimer* timer = nullptr;
        std::string pending;
        std::size_t received = 0;
    };

    void acceptPeers();
    void addPeer(int fd);
    void readPeer(int fd);
    // Reads what the peer sent; false when the peer is to be dropped.
    bool receive(int fd, Peer& peer, std::vector<Command>& commands);
    void dropPeer(int fd);
    void pauseAccepting(int retryMs);
    void resumeAccepting();
    void queueCommands(const std::vector<Command>& commands);
    void deliverCommands();

    QString m_name;
    QString m_dir;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    QTimer* m_acceptRetry = nullptr;
    Limits m_limits;
    std::map<int, Peer> m_peers;
    std::uint64_t m_acceptAttempts = 0;
    // Words received and not yet carried out, each once, in the order they first came.
    std::vector<Command> m_queued;
    bool m_deliveryPending = false;
    std::function<void(Command)> m_onCommand;
};

}  // namespace zotp
