// The development server's open connections, by client, so that no client holds more of
// its workers than ConnectionLimits allow, and so that a stop ends them all at once.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "RequestLimits.h"

namespace zotp::devserver {

class ClientRegistry {
public:
    // One open connection, owned by the worker that serves it.
    struct Connection {
        int fd = -1;
        std::string client;               // see ClientOf
        std::atomic<bool> sending{true};  // still sending its request (or idle between two)
    };

    explicit ClientRegistry(ConnectionLimits limits);

    // Admits a connection for its client, first shutting down the client's oldest
    // connection that is still sending its request when it has too many of those; false
    // when the client has too many connections open, or the server is stopping.
    bool Admit(Connection& connection);
    // Forgets a connection; its worker calls this before it closes the socket, so no
    // shutdown ever reaches a socket number that has been given to another file.
    void Remove(Connection& connection);
    // Shuts down every open connection and admits no more.
    void CloseAll();

    // Who a peer is: on this host, the user owning the peer's socket (all local users
    // share the loopback address); elsewhere its address.
    static std::string ClientOf(int fd);

private:
    ConnectionLimits m_limits;
    std::mutex m_lock;
    std::map<std::string, std::list<Connection*>> m_clients;  // oldest first
    bool m_closing = false;
};

}  // namespace zotp::devserver
