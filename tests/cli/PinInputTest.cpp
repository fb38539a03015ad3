// Reading a PIN from standard input: the line comes back whole, a line beyond the cap is
// refused after reading no more than the cap, and no copy of it is left in freed memory. The
// allocation functions of this test program remember whether a freed block held the PIN's bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cli/PinInput.h"
#include "storage/Wipe.h"

namespace {

constexpr char kMarker = '\x7f';  // a byte no allocator bookkeeping or other text uses here
constexpr std::size_t kRun = 32;  // this many marker bytes in a row mark a copy of the PIN
bool g_watchFrees = false;
int g_freedCopies = 0;

void CheckFreed(const void* block, std::size_t size) {
    if (!g_watchFrees || block == nullptr) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(block);
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
        run = bytes[i] == static_cast<unsigned char>(kMarker) ? run + 1 : 0;
        if (run >= kRun) {
            ++g_freedCopies;
            return;
        }
    }
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
    CheckFreed(block, size);
    std::free(block);
}

namespace zotp::cli {
namespace {

// Standard input replaced by a pipe holding text, for the life of the object.
class PipedStdin {
public:
    explicit PipedStdin(const std::string& text) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        m_saved = ::dup(STDIN_FILENO);
        EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fds[1]);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
    }
    ~PipedStdin() {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }
    // The bytes still unread in the pipe.
    static std::size_t Unread() {
        std::size_t count = 0;
        char buffer[4096];
        for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
            count += static_cast<std::size_t>(n);
        }
        return count;
    }

private:
    int m_saved = -1;
};

TEST(PinInputTest, LinesComeBackWithoutTheirBreak) {
    const std::string longest(kMaxSecretLineBytes, 'x');
    const struct {
        std::string input;
        SecretLine result;
        std::string line;
    } cases[] = {
        {"123456\nrest\n", SecretLine::kRead, "123456"},
        {"123456\r\n", SecretLine::kRead, "123456"},
        {"123456", SecretLine::kRead, "123456"},  // no break before the end of input
        {"\n", SecretLine::kRead, ""},
        {"", SecretLine::kEnd, ""},
        {longest + "\n", SecretLine::kRead, longest},
        {longest + "\r\n", SecretLine::kRead, longest},
        {longest, SecretLine::kRead, longest},
        {longest + "x\n", SecretLine::kTooLong, ""},
        {longest + "\r\r\n", SecretLine::kTooLong, ""},
        {longest + "x", SecretLine::kTooLong, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 16) + " (" + std::to_string(c.input.size()) + " bytes)");
        PipedStdin in(c.input);
        std::string line = "left over";
        EXPECT_EQ(ReadSecretLine("", line), c.result);
        EXPECT_EQ(line, c.line);
    }
}

TEST(PinInputTest, AnEndlessLineIsRefusedAfterTheCap) {
    // 60,000 bytes and no line break, as in one write to a pipe: the reader stops just
    // past the cap, leaves the rest unread, and keeps no copy of what it read.
    const std::string input(60000, kMarker);
    PipedStdin in(input);
    std::string line = "left over";
    g_freedCopies = 0;
    g_watchFrees = true;
    const SecretLine result = ReadSecretLine("", line);
    g_watchFrees = false;
    EXPECT_EQ(result, SecretLine::kTooLong);
    EXPECT_EQ(line, "");
    EXPECT_EQ(g_freedCopies, 0) << "a buffer that held the line was freed unwiped";
    const std::size_t consumed = input.size() - PipedStdin::Unread();
    EXPECT_LE(consumed, kMaxSecretLineBytes + 2);
    EXPECT_GT(consumed, kMaxSecretLineBytes);
}

TEST(PinInputTest, ARequiredSecretSaysWhyItIsMissing) {
    const struct {
        std::string input;
        bool ok;
        const char* message;
    } cases[] = {
        {"123456\n", true, ""},
        {"", false, "zentrel-otp-cli: no PIN on standard input\n"},
        {"\n", false, "zentrel-otp-cli: no PIN on standard input\n"},
        {std::string(5000, '1') + "\n", false,
         "zentrel-otp-cli: the PIN on standard input is longer than 1024 bytes: refused\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        PipedStdin in(c.input);
        std::string pin;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadPinLine(pin), c.ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(pin.empty(), !c.ok);
        WipeString(pin);
    }
}

TEST(PinInputTest, ALongPinLeavesNoCopyInFreedMemory) {
    for (const std::size_t length : {255ul, 256ul, 257ul, 1000ul, kMaxSecretLineBytes}) {
        SCOPED_TRACE(length);
        const std::string input = std::string(length, kMarker) + "\n";
        PipedStdin in(input);
        std::string line;
        g_freedCopies = 0;
        g_watchFrees = true;
        const SecretLine result = ReadSecretLine("", line);
        g_watchFrees = false;
        ASSERT_EQ(result, SecretLine::kRead);
        EXPECT_EQ(line, input.substr(0, input.size() - 1));
        EXPECT_EQ(g_freedCopies, 0) << "a buffer that held the PIN was freed unwiped";
        WipeString(line);
    }
}

}  // namespace
}  // namespace zotp::cli
