// The development server's HTTPS server: the server library's, with each connection served
// by our own loop, so that a client gets a bounded time and size for each request and a
// bounded share of the workers (ConnectionLimits).
#pragma once

#include <httplib.h>

#include "ClientRegistry.h"
#include "RequestLimits.h"

namespace zotp::devserver {

class GuardedHttpsServer : public httplib::SSLServer {
public:
    GuardedHttpsServer(const char* certPath, const char* keyPath, ConnectionLimits limits);

    // Ends every open connection at once; after stop(), so that the workers are free to be
    // joined without waiting for their clients.
    void CloseConnections();

private:
    bool process_and_close_socket(socket_t sock) override;
    // Serves an admitted connection's requests; true when it ended cleanly.
    bool Serve(ClientRegistry::Connection& connection);

    ConnectionLimits m_limits;
    ClientRegistry m_clients;
};

}  // namespace zotp::devserver
