#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace zotp {

namespace {

constexpr char kActivate[] = "activate\n";

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

SingleInstance::SingleInstance(QString name, QString runtimeDir, QObject* parent)
    : QObject(parent),
      m_name(std::move(name)),
      m_dir(runtimeDir.isEmpty() ? DefaultRuntimeDir() : std::move(runtimeDir)) {}

SingleInstance::~SingleInstance() {
    if (m_server != nullptr) {
        m_server->close();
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

void SingleInstance::SetActivationHandler(std::function<void()> handler) {
    m_onActivate = std::move(handler);
}

SingleInstance::Role SingleInstance::Acquire() {
    if (m_lockFd >= 0) {
        return Role::Primary;
    }
    if (!EnsurePrivateDir(m_dir)) {
        return Role::Failed;
    }
    const QByteArray lockPath = Native(LockPath());
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Role::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Role::Secondary : Role::Failed;
    }
    m_lockFd = fd;
    // We hold the lock, so a socket file left here belongs to a run that has ended.
    QLocalServer::removeServer(SocketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(SocketPath())) {
        return Role::Failed;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Role::Primary;
}

bool SingleInstance::ActivateFirst(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kActivate);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        struct ucred cred {};
        socklen_t length = sizeof(cred);
        const int fd = static_cast<int>(peer->socketDescriptor());
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
            !IsPeerAllowed(cred.uid, ::getuid())) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readRequests(peer); });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        readRequests(peer);  // what arrived with the connection
    }
}

void SingleInstance::readRequests(QLocalSocket* peer) {
    // Only the one known request is understood; anything else is dropped.
    while (peer->canReadLine()) {
        if (peer->readLine(64) == kActivate && m_onActivate) {
            m_onActivate();
        }
    }
    if (peer->bytesAvailable() > 64) {
        peer->abort();  // no line end in sight: not one of ours
    }
}

}  // namespace zotp
