// Who a client of the development server is, and how its connections are bounded, on real
// sockets: a connection shut down by the registry is seen closed by its peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>

#include "ClientRegistry.h"
#include "PeerOwner.h"

namespace zotp::devserver {
namespace {

// A connected pair of sockets: the registry holds one end, the test watches the other.
class SocketPair {
public:
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0); }
    ~SocketPair() {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    // A copy would close the same two descriptors a second time.
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    // Lent, not given away: the destructor here closes the descriptor.
    int Served() const { return m_fds[0]; }
    // Whether the served end has been shut down: the peer then reads the end of the stream.
    bool ShutDown() const {
        pollfd wait{m_fds[1], POLLIN, 0};
        char byte = 0;
        // The zero timeout makes this a look at the present state. An open, quiet connection gives
        // no event, and waiting data gives 1 from recv; only the end of the stream gives 0.
        return ::poll(&wait, 1, 0) == 1 && ::recv(m_fds[1], &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int m_fds[2] = {-1, -1};
};

// Keeps a connection together with the sockets whose descriptor it carries, so neither outlives
// the other.
struct Held {
    SocketPair sockets;
    ClientRegistry::Connection connection;
};

// Returns the pair even when it is refused, so a test can check that the registry left it alone;
// the outcome is in `admitted`.
std::unique_ptr<Held> Connect(ClientRegistry& registry, const std::string& client, bool sending,
                              bool& admitted) {
    // On the heap, so the connection keeps its address. The tests change `sending` after admission
    // and expect the registry to act on the new value.
    auto held = std::make_unique<Held>();
    held->connection.fd = held->sockets.Served();
    held->connection.client = client;
    held->connection.sending = sending;
    admitted = registry.Admit(held->connection);
    return held;
}

TEST(ClientRegistryTest, ANewConnectionDisplacesTheOldestSenderOfItsOwnClientOnly) {
    ConnectionLimits limits;
    limits.connectionsPerClient = 4;
    limits.sendingPerClient = 2;
    ClientRegistry registry(limits);
    bool admitted = false;
    // The oldest connection of client a, but not sending, so it must survive the displacement
    // below.
    auto answered = Connect(registry, "a", false, admitted);
    ASSERT_TRUE(admitted);
    auto first = Connect(registry, "a", true, admitted);
    auto second = Connect(registry, "a", true, admitted);
    auto other = Connect(registry, "b", true, admitted);
    EXPECT_FALSE(first->sockets.ShutDown());
    // Client a already has its two senders, first and second. A third exceeds the limit, so first,
    // the older one, is shut down to make room.
    auto third = Connect(registry, "a", true, admitted);
    EXPECT_TRUE(admitted);
    EXPECT_TRUE(first->sockets.ShutDown());
    EXPECT_FALSE(second->sockets.ShutDown());
    EXPECT_FALSE(answered->sockets.ShutDown());
    EXPECT_FALSE(other->sockets.ShutDown());

    // Four open, none sending: the client is full.
    second->connection.sending = false;
    third->connection.sending = false;
    // The displaced first no longer counts: answered, second and third are open, and fourth
    // reaches the limit of four. The next one finds no sender to displace and is refused.
    auto fourth = Connect(registry, "a", false, admitted);
    EXPECT_TRUE(admitted);
    auto refused = Connect(registry, "a", true, admitted);
    EXPECT_FALSE(admitted);
    // One ends: room again.
    registry.Remove(fourth->connection);
    // The swap puts the new pair in place, and the old one, already removed from the registry, is
    // destroyed at the end of the statement.
    Connect(registry, "a", true, admitted).swap(fourth);
    EXPECT_TRUE(admitted);
    EXPECT_FALSE(answered->sockets.ShutDown());
    for (auto* held : {answered.get(), second.get(), third.get(), fourth.get(), other.get()})
        registry.Remove(held->connection);
}

TEST(ClientRegistryTest, CloseAllShutsEveryConnectionAndAdmitsNoMore) {
    ClientRegistry registry(ConnectionLimits{});
    bool admitted = false;
    auto a = Connect(registry, "a", false, admitted);
    auto b = Connect(registry, "b", true, admitted);
    registry.CloseAll();
    EXPECT_TRUE(a->sockets.ShutDown());
    EXPECT_TRUE(b->sockets.ShutDown());
    auto late = Connect(registry, "c", true, admitted);
    EXPECT_FALSE(admitted);
    // A refused connection is reported but not shut down by the registry.
    EXPECT_FALSE(late->sockets.ShutDown());
}

// Port and address are stored in network byte order, as the socket calls expect; the rest of the
// storage is zero.
sockaddr_storage Ipv4(const char* address, std::uint16_t port) {
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &v4.sin_addr);
    return storage;
}

sockaddr_storage Ipv6(const char* address, std::uint16_t port) {
    sockaddr_storage storage{};
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    ::inet_pton(AF_INET6, address, &v6.sin6_addr);
    return storage;
}

TEST(PeerOwnerTest, AddressesAreWrittenAsTheKernelsSocketTablesWriteThem) {
    // The tables print each 32-bit word of the address as the host reads it.
    const bool little = htonl(1) != 1;
    // htonl leaves 1 unchanged on a big-endian host, where the words would be printed the other
    // way round.
    if (!little)
        GTEST_SKIP() << "the expected texts are those of a little-endian host";
    // The address bytes 7F 00 00 01 read as a little-endian word are 0100007F. The port is printed
    // by value: 8443 is 20FB.
    EXPECT_EQ(SocketTableAddress(Ipv4("127.0.0.1", 8443)), "0100007F:20FB");
    EXPECT_EQ(SocketTableAddress(Ipv4("10.1.2.3", 1)), "0302010A:0001");
    // An IPv4 address mapped into IPv6 gives the plain IPv4 text, so a peer seen through an IPv6
    // socket can still match an IPv4 row.
    EXPECT_EQ(SocketTableAddress(Ipv6("::ffff:127.0.0.1", 40000)), "0100007F:9C40");
    EXPECT_EQ(SocketTableAddress(Ipv6("::1", 8443)), "00000000000000000000000001000000:20FB");
    // A family without address and port gives an empty text.
    sockaddr_storage local{};
    local.ss_family = AF_UNIX;
    EXPECT_EQ(SocketTableAddress(local), "");
}

TEST(PeerOwnerTest, FindsTheRowWithBothAddresses) {
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:20FB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0"
        "        0 100 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:9C40 0100007F:20FB 01 00000000:00000000 00:00000000 00000000  1000"
        "        0 101 1 0000000000000000 20 4 30 10 -1\n"
        "   2: 0100007F:20FB 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0"
        "        0 102 1 0000000000000000 20 4 30 10 -1\n"
        "   3: 0100007F:9C41 0100007F:20FB 01 00000000:00000000 00:00000000 00000000  1001"
        "        0 103 1 0000000000000000 20 4 30 10 -1\n";
    // The first address is the local one of the row. Both ends of a loopback connection have a
    // row, so swapping the addresses finds the other end: user 1000 here, user 0 two lines below.
    EXPECT_EQ(FindSocketOwner(table, "0100007F:9C40", "0100007F:20FB"), 1000u);
    EXPECT_EQ(FindSocketOwner(table, "0100007F:9C41", "0100007F:20FB"), 1001u);
    EXPECT_EQ(FindSocketOwner(table, "0100007F:20FB", "0100007F:9C40"), 0u);
    EXPECT_EQ(FindSocketOwner(table, "0100007F:9C42", "0100007F:20FB"), std::nullopt);
    EXPECT_EQ(FindSocketOwner("", "0100007F:9C40", "0100007F:20FB"), std::nullopt);
    // A row cut off before the uid column gives no owner; a default of 0 would name the superuser.
    EXPECT_EQ(
        FindSocketOwner("   1: 0100007F:9C40 0100007F:20FB 01\n", "0100007F:9C40", "0100007F:20FB"),
        std::nullopt);
}

TEST(PeerOwnerTest, ALoopbackPeerIsItsUser) {
    // A real connection on loopback: the kernel's table names this process's user.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 asks for a free port; getsockname below writes the chosen one back for the connect.
    sockaddr_storage address = Ipv4("127.0.0.1", 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Succeeds before accept is called, because the kernel completes the handshake for a listening
    // socket. One thread can therefore play both sides.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), size), 0);
    const int served = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    // Only the served end is passed in; the user has to come from the table row of the client's
    // end, which this process owns.
    EXPECT_EQ(ClientRegistry::ClientOf(served), "user " + std::to_string(::getuid()));
    ::close(served);
    ::close(client);
    ::close(listener);
}

}  // namespace
}  // namespace zotp::devserver
