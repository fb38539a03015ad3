/*
 * Finds which local user holds the other end of a loopback connection. LocalPeerOwner turns both
 * socket addresses into the text form of the kernel's tables, reads the table for the peer's
 * address family and searches it for the row that belongs to the peer's socket. A peer that is not
 * loopback, an unreadable table and a missing row all give nullopt.
 */
#include "PeerOwner.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zotp::devserver {

namespace {

// The IPv4 address in an AF_INET or IPv4-mapped AF_INET6 address, in network order.
std::optional<std::uint32_t> Ipv4Of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr;
    if (address.ss_family != AF_INET6)
        return std::nullopt;
    // An IPv4-mapped address is ten zero bytes, two 0xFF bytes and then the IPv4 address, hence
    // the offset of 12 below.
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (!IN6_IS_ADDR_V4MAPPED(&v6))
        return std::nullopt;
    std::uint32_t v4 = 0;
    std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
    return v4;
}

// Any family but AF_INET is read as IPv6, so callers must have ruled out other families first.
std::uint16_t PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

bool IsLoopback(const sockaddr_storage& address) {
    if (std::optional<std::uint32_t> v4 = Ipv4Of(address))
        return (ntohl(*v4) >> 24) == 127;
    return address.ss_family == AF_INET6 &&
           IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

// A file that cannot be opened gives empty text, in which FindSocketOwner finds no row.
std::string ReadTable(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string SocketTableAddress(const sockaddr_storage& address) {
    char text[48];
    if (std::optional<std::uint32_t> v4 = Ipv4Of(address)) {
        std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(*v4),
                      static_cast<unsigned>(PortOf(address)));
        return text;
    }
    if (address.ss_family != AF_INET6)
        return {};
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    std::uint32_t words[4];
    std::memcpy(words, v6.s6_addr, sizeof words);
    // Each 32-bit word is printed as a host integer, so its bytes appear reversed on a
    // little-endian host: ::1 with port 443 becomes 00000000000000000000000001000000:01BB. The
    // port is in host order. That is 37 characters, within the 48 of text.
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", static_cast<unsigned>(words[0]),
                  static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]),
                  static_cast<unsigned>(words[3]), static_cast<unsigned>(PortOf(address)));
    return text;
}

std::optional<unsigned> FindSocketOwner(const std::string& table, const std::string& localAddress,
                                        const std::string& remoteAddress) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long long uid = -1;
        // The table's heading line drops out here, as its eighth word is not a number. The
        // addresses are compared as text, so they must have the exact uppercase form
        // SocketTableAddress gives.
        if (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid &&
            local == localAddress && remote == remoteAddress && uid >= 0) {
            return static_cast<unsigned>(uid);
        }
    }
    return std::nullopt;
}

std::optional<unsigned> LocalPeerOwner(const sockaddr_storage& peer,
                                       const sockaddr_storage& local) {
    if (!IsLoopback(peer))
        return std::nullopt;
    // The peer's socket has the peer's address as its own and ours as its remote one.
    const std::string peerAddress = SocketTableAddress(peer);
    const std::string ourAddress = SocketTableAddress(local);
    const bool v4 = Ipv4Of(peer).has_value();
    return FindSocketOwner(ReadTable(v4 ? "/proc/net/tcp" : "/proc/net/tcp6"), peerAddress,
                           ourAddress);
}

}  // namespace zotp::devserver
