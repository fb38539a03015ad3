/*
 * Keeps the open connections of each client under one mutex and decides whether a new one may
 * stay. It holds plain pointers, so a Connection must live until it is removed, displaced or
 * cleared by CloseAll. Connections are ended with shutdown and not close, which wakes a blocked
 * worker but leaves the descriptor for that worker to close.
 */
#include "ClientRegistry.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "PeerOwner.h"

namespace zotp::devserver {

ClientRegistry::ClientRegistry(ConnectionLimits limits) : m_limits(std::move(limits)) {}

bool ClientRegistry::Admit(Connection& connection) {
    std::lock_guard hold(m_lock);
    if (m_closing)
        return false;
    // This creates an empty list for a new client, which is why a refusal erases the entry again.
    std::list<Connection*>& open = m_clients[connection.client];
    const auto sending = static_cast<std::size_t>(std::count_if(
        open.begin(), open.end(), [](const Connection* c) { return c->sending.load(); }));
    switch (DecideAdmission(open.size(), sending, m_limits)) {
        case Admission::Refuse:
            if (open.empty())
                m_clients.erase(connection.client);
            return false;
        case Admission::AdmitDisplacingOldestSender: {
            auto oldest = std::find_if(open.begin(), open.end(),
                                       [](const Connection* c) { return c->sending.load(); });
            ::shutdown((*oldest)->fd, SHUT_RDWR);
            // Dropped at once so it no longer counts; its worker's later Remove finds nothing to
            // take out.
            open.erase(oldest);
            break;
        }
        case Admission::Admit:
            break;
    }
    open.push_back(&connection);
    return true;
}

void ClientRegistry::Remove(Connection& connection) {
    std::lock_guard hold(m_lock);
    auto client = m_clients.find(connection.client);
    // The entry may already be gone after a displacement or CloseAll.
    if (client == m_clients.end())
        return;
    client->second.remove(&connection);
    if (client->second.empty())
        m_clients.erase(client);
}

void ClientRegistry::CloseAll() {
    std::lock_guard hold(m_lock);
    m_closing = true;
    for (auto& [client, open] : m_clients) {
        for (Connection* connection : open)
            ::shutdown(connection->fd, SHUT_RDWR);
    }
    m_clients.clear();
}

// The result is the key for the limits, for example "user 1000". Peers that cannot be determined
// share the single key "unknown", and so one allowance.
std::string ClientRegistry::ClientOf(int fd) {
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    sockaddr_storage local{};
    socklen_t localSize = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
        return "unknown";
    }
    if (const std::optional<unsigned> uid = LocalPeerOwner(peer, local))
        return "user " + std::to_string(*uid);
    char host[NI_MAXHOST] = "";
    ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), peerSize, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST);
    return std::string("address ") + host;
}

}  // namespace zotp::devserver
