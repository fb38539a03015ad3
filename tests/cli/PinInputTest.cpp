// Reading a PIN from standard input: the line comes back whole, and no copy of it is left
// in freed memory when a long PIN outgrows the first buffer. The allocation functions of
// this test program remember whether a freed block held the PIN's bytes.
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

private:
    int m_saved = -1;
};

TEST(PinInputTest, LinesComeBackWithoutTheirBreak) {
    const struct {
        std::string input;
        bool ok;
        std::string line;
    } cases[] = {
        {"123456\nrest\n", true, "123456"},
        {"123456\r\n", true, "123456"},
        {"123456", true, "123456"},  // no break before the end of input
        {"\n", true, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        PipedStdin in(c.input);
        std::string line = "left over";
        EXPECT_EQ(ReadPinLine(line), c.ok) << c.input;
        EXPECT_EQ(line, c.line) << c.input;
    }
}

TEST(PinInputTest, ALongPinLeavesNoCopyInFreedMemory) {
    // The longest case stays within one pipe buffer (64 KiB), so it is written in one go.
    for (const std::size_t length : {255u, 256u, 257u, 1000u, 60000u}) {
        SCOPED_TRACE(length);
        const std::string input = std::string(length, kMarker) + "\n";
        PipedStdin in(input);
        std::string line;
        g_freedCopies = 0;
        g_watchFrees = true;
        const bool ok = ReadPinLine(line);
        g_watchFrees = false;
        ASSERT_TRUE(ok);
        EXPECT_EQ(line, input.substr(0, input.size() - 1));
        EXPECT_EQ(g_freedCopies, 0) << "a buffer that held the PIN was freed unwiped";
        WipeString(line);
    }
}

}  // namespace
}  // namespace zotp::cli
