// The user owning the other end of a loopback TCP connection, from the kernel's socket
// tables (/proc/net/tcp and tcp6), so that local users count as different clients of the
// development server although they share the loopback address.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>

namespace zotp::devserver {

// The owner of the peer's socket when the peer is a loopback address of this host, else
// nullopt. local is our end of the connection.
std::optional<unsigned> LocalPeerOwner(const sockaddr_storage& peer, const sockaddr_storage& local);

// An address and port as the socket tables print them ("0100007F:1F90" on a little-endian
// host); an IPv4-mapped IPv6 address is given in its IPv4 form. Empty for other families.
std::string SocketTableAddress(const sockaddr_storage& address);

// The uid column of the table row whose local and remote addresses are the given ones.
std::optional<unsigned> FindSocketOwner(const std::string& table, const std::string& localAddress,
                                        const std::string& remoteAddress);

}  // namespace zotp::devserver
