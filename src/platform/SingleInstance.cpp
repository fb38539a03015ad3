/*
 * Keeps one primary run per user and carries command words to it. Acquire settles the role with a
 * non-blocking flock and gives the primary a listening socket; SendCommand is the other end. In
 * the primary, acceptPeers admits connections of the same user, readPeer and receive cut their
 * bytes into lines, queueCommands holds each waiting command once, and deliverCommands hands them
 * to the handler from the event loop. Each peer's notifier, timer and descriptor live and go
 * together with its entry in m_peers.
 */
#include "platform/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

namespace zotp {

namespace {

// A command line longer than this is not one of ours.
constexpr std::size_t kMaxLine = 64;

struct CommandName {
    SingleInstance::Command command;
    std::string_view word;
};

// One table serves both directions, so sender and receiver agree on the words; a Command without a
// row here would be sent as an empty word.
constexpr CommandName kCommands[] = {
    {SingleInstance::Command::Activate, "activate"},
    {SingleInstance::Command::Show, "show"},
    {SingleInstance::Command::Configure, "configure"},
    {SingleInstance::Command::Upgrade, "upgrade"},
    {SingleInstance::Command::Quit, "quit"},
};

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool SocketAddress(const QByteArray& path, sockaddr_un& address) {
    // The + 1 keeps room for the terminating null: with Linux's 108-byte sun_path, a path of 107
    // bytes fits and one of 108 does not.
    if (path.size() + 1 > static_cast<qsizetype>(sizeof(address.sun_path))) {
        return false;
    }
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// Waits until `fd` is ready for `events`; false on timeout or error.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // poll can also return 1 for an error or hang-up alone; testing the wanted bits turns that
    // into false.
    return rc == 1 && (p.revents & events) != 0;
}

}  // namespace

std::string_view SingleInstance::CommandWord(Command command) {
    for (const auto& c : kCommands) {
        if (c.command == command) {
            return c.word;
        }
    }
    return {};
}

std::optional<SingleInstance::Command> SingleInstance::ParseCommand(std::string_view word) {
    for (const auto& c : kCommands) {
        if (c.word == word) {
            return c.command;
        }
    }
    return std::nullopt;
}

SingleInstance::SingleInstance(QString name, QString runtimeDir, QObject* parent)
    : SingleInstance(std::move(name), std::move(runtimeDir), Limits{}, parent) {}

SingleInstance::SingleInstance(QString name, QString runtimeDir, Limits limits, QObject* parent)
    : QObject(parent),
      m_name(std::move(name)),
      m_dir(runtimeDir.isEmpty() ? DefaultRuntimeDir() : std::move(runtimeDir)),
      m_limits(limits) {}

SingleInstance::~SingleInstance() {
    for (auto& [fd, peer] : m_peers) {
        // The notifier goes before its descriptor is closed, so Qt does not watch a number that is
        // closed or already reused.
        delete peer.notifier;
        delete peer.timer;
        ::close(fd);
    }
    delete m_listenNotifier;
    // Only a run that listened removes the socket file; a Secondary must leave it, since it
    // belongs to the first run.
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        // The socket file goes while we still hold the lock, so no later run sees it half.
        ::unlink(Native(SocketPath()).constData());
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);  // also releases the lock
    }
}

QString SingleInstance::LockPath() const {
    return m_dir + QLatin1Char('/') + m_name + ".lock";
}

QString SingleInstance::SocketPath() const {
    return m_dir + QLatin1Char('/') + m_name + ".sock";
}

QString SingleInstance::DefaultRuntimeDir() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st {};
        // lstat does not follow links, so a linked folder fails S_ISDIR. Mode 0700 & 077 gives 0
        // and passes; 0750 & 077 gives 050, and the path under /tmp is used instead.
        if (::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
            return QFile::decodeName(runtime) + QStringLiteral("/zentrel-otp");
        }
    }
    return QStringLiteral("/tmp/zentrel-otp-%1").arg(::getuid());
}

bool SingleInstance::EnsurePrivateDir(const QString& dir) {
    const QByteArray path = Native(dir);
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return false;
    }
    // Under /tmp anyone may have made the folder first: it must be ours, a real folder, and
    // closed to everybody else.
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

bool SingleInstance::IsPeerAllowed(uid_t peerUid, uid_t ownUid) {
    return peerUid == ownUid;
}

void SingleInstance::SetCommandHandler(std::function<void(Command)> handler) {
    m_onCommand = std::move(handler);
}

void SingleInstance::SetActivationHandler(std::function<void()> handler) {
    // Wrapped in the lambda below, an empty handler would look like a set one and throw
    // std::bad_function_call on the first Activate.
    if (!handler) {
        m_onCommand = nullptr;
        return;
    }
    m_onCommand = [handler = std::move(handler)](Command command) {
        if (command == Command::Activate) {
            handler();
        }
    };
}

SingleInstance::Role SingleInstance::Acquire() {
    if (m_lockFd >= 0) {
        return Role::Primary;
    }
    const QByteArray dirPath = Native(m_dir);
    // Made here as well as in EnsurePrivateDir to tell the two outcomes apart: a folder that
    // cannot be created is Failed, one that exists but is not private is Refused.
    if (::mkdir(dirPath.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return Role::Failed;
    }
    if (!EnsurePrivateDir(m_dir)) {
        return Role::Refused;
    }
    const QByteArray lockPath = Native(LockPath());
    // O_CLOEXEC matters for the lock: flock belongs to the open file description, so a program
    // started from here would otherwise inherit it and keep it held after this run ends.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Role::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may overwrite errno.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Role::Secondary : Role::Failed;
    }
    m_lockFd = fd;

    sockaddr_un address{};
    const QByteArray socketPath = Native(SocketPath());
    if (!SocketAddress(socketPath, address)) {
        return Role::Failed;
    }
    const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        return Role::Failed;
    }
    // We hold the lock, so a socket file left here belongs to a run that has ended.
    ::unlink(socketPath.constData());
    // bind creates the socket file under the umask, so 077 closes it to group and others from the
    // start. The mask is shared by the whole process and is put back at once.
    const mode_t oldMask = ::umask(077);
    const bool bound =
        ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(oldMask);
    if (!bound || ::listen(listenFd, 8) != 0) {
        ::close(listenFd);
        return Role::Failed;
    }
    m_listenFd = listenFd;
    m_listenNotifier = new QSocketNotifier(listenFd, QSocketNotifier::Read);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { acceptPeers(); });
    m_acceptRetry = new QTimer(this);
    m_acceptRetry->setSingleShot(true);
    connect(m_acceptRetry, &QTimer::timeout, this, [this] { resumeAccepting(); });
    return Role::Primary;
}

bool SingleInstance::SendCommand(Command command, int timeoutMs) {
    sockaddr_un address{};
    if (!SocketAddress(Native(SocketPath()), address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (!connected && (errno == EAGAIN || errno == EINPROGRESS)) {
        // The first run's backlog is full: wait for it to take a connection.
        int error = 0;
        socklen_t length = sizeof(error);
        connected = WaitFor(fd, POLLOUT, timeoutMs) &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    std::string line(CommandWord(command));
    line += '\n';
    std::size_t sent = 0;
    while (connected && sent < line.size()) {
        // If the first run has gone, MSG_NOSIGNAL makes this an error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, timeoutMs)) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    // True means that the whole line was handed to the socket, not that the first run has read it;
    // no answer comes back.
    return connected && sent == line.size();
}

void SingleInstance::acceptPeers() {
    while (m_peers.size() < m_limits.maxPeers) {
        ++m_acceptAttempts;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the connection stays waiting and keeps the
                // socket readable, so asking again at once would only spin.
                pauseAccepting(m_limits.acceptRetryMs);
            }
            return;
        }
        struct ucred cred {};
        socklen_t length = sizeof(cred);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
            !IsPeerAllowed(cred.uid, ::getuid())) {
            ::close(fd);
            continue;
        }
        // addPeer reads at once and may already drop the peer again, so the loop condition counts
        // the peers afresh each round.
        addPeer(fd);
    }
    // Every place is taken: the others wait in the backlog until a peer goes.
    pauseAccepting(-1);
}

// With a negative retryMs no timer starts, and accepting goes on only when dropPeer frees a place.
// With 500 the timer resumes it after half a second, or a dropped peer does so sooner.
void SingleInstance::pauseAccepting(int retryMs) {
    m_listenNotifier->setEnabled(false);
    if (retryMs >= 0) {
        m_acceptRetry->start(retryMs);
    }
}

void SingleInstance::resumeAccepting() {
    if (m_listenNotifier != nullptr && m_peers.size() < m_limits.maxPeers) {
        m_acceptRetry->stop();
        m_listenNotifier->setEnabled(true);
    }
}

void SingleInstance::addPeer(int fd) {
    Peer& peer = m_peers[fd];
    peer.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(peer.notifier, &QSocketNotifier::activated, this, [this, fd] { readPeer(fd); });
    // A second start sends its word at once: a connection that lingers is closed.
    peer.timer = new QTimer;
    peer.timer->setSingleShot(true);
    connect(peer.timer, &QTimer::timeout, this, [this, fd] { dropPeer(fd); });
    peer.timer->start(m_limits.peerTimeMs);
    // This may drop the peer and erase its map entry, which would leave the reference above
    // dangling, so it has to stay last.
    readPeer(fd);  // what arrived with the connection
}

void SingleInstance::readPeer(int fd) {
    const auto it = m_peers.find(fd);
    if (it == m_peers.end()) {
        return;
    }
    std::vector<Command> commands;
    // Words read before the stream ended or a limit was passed still count: a second start sends
    // its word and closes, so both often arrive in one call.
    if (!receive(fd, it->second, commands)) {
        dropPeer(fd);
    }
    queueCommands(commands);
}

bool SingleInstance::receive(int fd, Peer& peer, std::vector<Command>& commands) {
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;  // all read for now
        }
        if (n <= 0) {
            return false;  // end of stream or error
        }
        // Counts the connection's whole traffic, not just the unfinished line: with the default
        // limit 1024 bytes pass, and the chunk that goes beyond is discarded unparsed.
        peer.received += static_cast<std::size_t>(n);
        if (peer.received > m_limits.maxPeerBytes) {
            return false;  // a second start sends one word, not a stream
        }
        std::string& pending = peer.pending;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // A word may be split over several reads: "show\nqu" yields Show and leaves "qu" in
        // pending, and a later "it\n" completes it to Quit. Unknown words are skipped.
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            if (const auto command =
                    ParseCommand(std::string_view(pending).substr(start, end - start))) {
                commands.push_back(*command);
            }
        }
        pending.erase(0, start);
        // Only the unfinished tail is left here, so 64 bytes without a line end are still accepted
        // and 65 drop the peer.
        if (pending.size() > kMaxLine) {
            return false;  // no line end in sight: not one of ours
        }
    }
}

void SingleInstance::queueCommands(const std::vector<Command>& commands) {
    for (const Command command : commands) {
        if (std::find(m_queued.begin(), m_queued.end(), command) == m_queued.end()) {
            m_queued.push_back(command);
        }
    }
    // One posted delivery takes everything queued by the time it runs, so a second is not needed.
    if (m_queued.empty() || m_deliveryPending) {
        return;
    }
    m_deliveryPending = true;
    // Queued so that the handler runs from the event loop and not inside acceptPeers or readPeer,
    // which still use this object after queueing.
    QMetaObject::invokeMethod(
        this, [this] { deliverCommands(); }, Qt::QueuedConnection);
}

void SingleInstance::deliverCommands() {
    // The flag and the queue are cleared before any handler runs: a command that arrives while a
    // handler spins its own event loop is queued afresh and gets its own delivery.
    m_deliveryPending = false;
    const std::vector<Command> commands = std::exchange(m_queued, {});
    // The handler may do anything, even end this object's life: nothing of it is used after.
    const auto handler = m_onCommand;
    for (const Command command : commands) {
        if (handler) {
            handler(command);
        }
    }
}

void SingleInstance::dropPeer(int fd) {
    const auto it = m_peers.find(fd);
    if (it == m_peers.end()) {
        return;
    }
    // This may run inside the notifier's or timer's own signal, so both are deleted later; they
    // are switched off now because the descriptor closes before that.
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    it->second.timer->stop();
    it->second.timer->deleteLater();
    ::close(fd);
    m_peers.erase(it);
    resumeAccepting();
}

}  // namespace zotp
