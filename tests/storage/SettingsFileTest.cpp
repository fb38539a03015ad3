/*
 * Tests the steps that settings files pass through: reading a small file under a size cap, parsing
 * it into a JSON object, taking string members out, rendering compactly and replacing the file
 * atomically. The tests work on real files in a TempDir. Failed writes are also judged by what
 * they leave behind: the old bytes must survive, and where entries are counted the folder must
 * hold no extra one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include <json/value.h>

#include "storage/FileSizeCap.h"
#include "storage/SettingsFile.h"
#include "storage/SmallFile.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;
using test::FileSizeCap;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Counts every entry, whatever its name, so a leftover temporary file shows without knowing how
// the writer names it.
std::size_t EntryCount(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(RenderCompact, SortsMembersWithoutSpacesAndEndsInCrLf) {
    Json::Value doc(Json::objectValue);
    doc["b"] = "2";
    doc["B"] = "1";
    doc["a"] = 3;
    doc["a1"] = -4;
    doc["Z"] = Json::Value(Json::objectValue);
    // The order is by byte value: B (0x42), Z (0x5A), a (0x61), b (0x62), and a comes before a1
    // because it is a prefix. An empty object prints as {} and numbers stay unquoted.
    EXPECT_EQ(RenderCompact(doc), "{\"B\":\"1\",\"Z\":{},\"a\":3,\"a1\":-4,\"b\":\"2\"}\r\n");
}

TEST(ReadJsonObject, AcceptsObjectsOnly) {
    TempDir dir;
    const fs::path file = dir.path() / "x.json";
    struct Case {
        std::string bytes;
        bool ok;
    };
    // The text around the run of x is 8 bytes long: 6 before it and 2 after. So the next to last
    // case is kSettingsFileLimit + 8 bytes and refused, while the last is exactly
    // kSettingsFileLimit bytes and accepted: the limit is inclusive.
    const Case cases[] = {
        {"{}", true},
        {"{\"a\":1}\r\n", true},
        {"/* note */ {\"a\":1}", true},
        {"[]", false},
        {"\"text\"", false},
        {"1", false},
        {"", false},
        {"{", false},
        {"\xFF{}", false},
        // Nesting past the parser's limit makes it throw: unreadable, not the end.
        {"{\"a\":" + std::string(1100, '['), false},
        {"{\"a\":" + std::string(1100, '[') + std::string(1100, ']') + "}", false},
        {"{\"a\":" + std::string(200000, '{'), false},
        // Larger than any settings file: refused even though it is a valid object.
        {"{\"a\":\"" + std::string(kSettingsFileLimit, 'x') + "\"}", false},
        {"{\"a\":\"" + std::string(kSettingsFileLimit - 8, 'x') + "\"}", true},
    };
    for (const Case& c : cases) {
        WriteFileBytes(file, c.bytes);
        // Starts as a number, so the isObject check below also shows that a failed read hands back
        // no object and a good one replaces what was there.
        Json::Value out(7);
        EXPECT_EQ(ReadJsonObject(file.string(), out), c.ok) << c.bytes.substr(0, 40);
        EXPECT_EQ(out.isObject(), c.ok) << c.bytes.substr(0, 40);
    }
    Json::Value out;
    EXPECT_FALSE(ReadJsonObject((dir.path() / "missing.json").string(), out));
}

// Whatever the writer writes reads back as the same document: text that is not UTF-8
// (which it would turn into other characters) is refused in values and member names.
TEST(WriteJsonObject, WritesOnlyWhatReadsBackTheSame) {
    TempDir dir;
    const fs::path file = dir.path() / "x.json";
    struct Case {
        std::string name;
        std::string value;
        bool written;
    };
    const Case cases[] = {
        {"a", "plain", true},
        {"a", "\xE7\xAE\x80\xE4\xBD\x93 \xF0\x9F\x98\x80", true},
        {"a", std::string("nul\0inside", 10), true},
        {"\xE5\x90\x8D", "x", true},
        {"a", "\xCF\xCD", false},          // a lead byte without its continuation
        {"a", "\xFF", false},              // never part of UTF-8
        {"a", "\xC0\xAF", false},          // overlong "/"
        {"a", "\xED\xB0\x80", false},      // a surrogate
        {"a", "\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"a", "\xE4\xB8", false},          // cut short
        {"\x80", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        WriteFileBytes(file, "old");
        Json::Value document(Json::objectValue);
        // The tested text sits in an object inside an array inside the root object, so a check
        // that looked only at top-level members would miss it.
        document["list"][0] = "first";
        document["list"][1][c.name] = c.value;
        EXPECT_EQ(WriteJsonObject(file.string(), document), c.written);
        if (!c.written) {
            EXPECT_EQ(ReadFileBytes(file), "old");
            continue;
        }
        Json::Value back;
        ASSERT_TRUE(ReadJsonObject(file.string(), back));
        EXPECT_EQ(back, document);
    }
}

TEST(ReadSmallFile, ReadsRegularFilesWithinTheCapOnly) {
    TempDir dir;
    const fs::path file = dir.path() / "f";
    WriteFileBytes(file, "0123456789");
    fs::create_symlink(file, dir.path() / "link");
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    fs::create_symlink("/dev/null", dir.path() / "null");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    struct Case {
        const char* name;
        std::size_t cap;
        bool ok;
    };
    // The file has 10 bytes, so a cap of 10 passes and 9 fails. A link to a regular file is
    // followed, but links to devices are refused: /dev/zero never ends, and /dev/null would
    // otherwise pass as an empty file. The folder fails although its cap is 1 MiB.
    const Case cases[] = {
        {"f", 10, true},         {"f", 100, true},       {"f", 9, false},
        {"link", 10, true},      {"zero", 1000, false},  {"null", 1000, false},
        {"dangling", 10, false}, {"missing", 10, false}, {".", 1 << 20, false},
    };
    for (const Case& c : cases) {
        // A failed read must clear out, so a caller that ignores the result does not go on with
        // old text.
        std::string out = "stale";
        EXPECT_EQ(ReadSmallFile((dir.path() / c.name).string(), c.cap, out), c.ok) << c.name;
        EXPECT_EQ(out, c.ok ? "0123456789" : "") << c.name;
    }
}

// A FIFO in place of a settings file never blocks the reader. Should the read wait for a
// writer, a watchdog writes a valid document after a bounded wait, so the fault shows as
// a failed expectation instead of a hang.
TEST(ReadJsonObject, RefusesAFifoWithoutWaitingForAWriter) {
    TempDir dir;
    const fs::path fifo = dir.path() / "config.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool unblocked = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers both a wake-up without cause and a reader that finishes before this
        // wait begins, when the notification would go unheard.
        if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) {
            return;
        }
        unblocked = true;
        // With O_NONBLOCK this open fails at once if nobody has the FIFO open for reading, so the
        // watchdog does not itself hang here and hold up the join below.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "{}", 2), 2);
            close(fd);
        }
    });
    Json::Value out;
    const bool ok = ReadJsonObject(fifo.string(), out);
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(unblocked) << "the read waited for a writer";
}

TEST(StringMember, ReadsStringsOnly) {
    Json::Value doc(Json::objectValue);
    doc["s"] = "text";
    doc["n"] = 5;
    doc["z"] = Json::Value();
    doc["o"] = Json::Value(Json::objectValue);
    EXPECT_EQ(StringMember(doc, "s"), "text");
    EXPECT_EQ(StringMember(doc, "n"), "");
    EXPECT_EQ(StringMember(doc, "z"), "");
    EXPECT_EQ(StringMember(doc, "o"), "");
    EXPECT_EQ(StringMember(doc, "missing"), "");
    // A document that is not an object has no members to look up; it gives the empty string too,
    // just as a missing name or a wrong type does.
    EXPECT_EQ(StringMember(Json::Value("s"), "s"), "");
}

TEST(WriteFileAtomically, ReplacesTheFileWithAPrivateOne) {
    TempDir dir;
    const fs::path file = dir.path() / "config.json";
    WriteFileBytes(file, "old content that is longer than the new one");
    // Starts readable by others, so the 0600 found below must come from the replacement and not
    // from the old file's mode.
    chmod(file.c_str(), 0644);
    ASSERT_TRUE(WriteFileAtomically(file.string(), "new"));
    EXPECT_EQ(ReadFileBytes(file), "new");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(WriteFileAtomically, FullDiskKeepsTheOldFileWhole) {
    TempDir dir;
    const fs::path file = dir.path() / "config.json";
    WriteFileBytes(file, "{\"ITCode\":\"old\"}\r\n");
    {
        FileSizeCap cap(8);
        EXPECT_FALSE(WriteFileAtomically(file.string(), std::string(4096, 'x')));
    }
    EXPECT_EQ(ReadFileBytes(file), "{\"ITCode\":\"old\"}\r\n");
    EXPECT_EQ(EntryCount(dir.path()), 1u) << "the temporary file was left behind";
}

// A writer killed in the middle of its write (here by the file-size signal, as at a
// full quota) leaves the old file and nothing else: no partial copy piles up.
TEST(WriteFileAtomically, AWriterKilledMidWriteLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir.path() / "config.json";
    WriteFileBytes(file, "{\"ITCode\":\"old\"}\r\n");
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The limits and the signal action change in the child alone. The default action of
            // SIGXFSZ would otherwise dump core.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // An ignored SIGXFSZ is inherited through fork and would turn the kill into a plain
            // write error, so the default action is restored.
            signal(SIGXFSZ, SIG_DFL);
            const rlimit small{64, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &small);
            WriteFileAtomically(file.string(), std::string(4096, 'x'));
            // Reached only if the write was not cut off. _exit ends the child without running the
            // parent's copied destructors and exit handlers, and the normal exit then fails the
            // WIFSIGNALED check.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    }
    EXPECT_EQ(ReadFileBytes(file), "{\"ITCode\":\"old\"}\r\n");
    EXPECT_EQ(EntryCount(dir.path()), 1u) << "a temporary file was left behind";
    ASSERT_TRUE(WriteFileAtomically(file.string(), "new"));
    EXPECT_EQ(ReadFileBytes(file), "new");
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(WriteFileAtomically, FailsWhereTheTargetCannotBeReplaced) {
    TempDir dir;
    fs::create_directories(dir.path() / "taken" / "inner");
    EXPECT_FALSE(WriteFileAtomically((dir.path() / "taken").string(), "x"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken" / "inner"));
    EXPECT_EQ(EntryCount(dir.path()), 1u);

    EXPECT_FALSE(WriteFileAtomically((dir.path() / "no-such-folder" / "f").string(), "x"));
    EXPECT_FALSE(WriteFileAtomically("", "x"));
    EXPECT_FALSE(WriteFileAtomically("relative-name", "x"));
    // Appending an empty name leaves a trailing slash, so this path names a folder and no file.
    EXPECT_FALSE(WriteFileAtomically((dir.path() / "").string(), "x"));
}

TEST(WriteFileAtomically, FailsInAnUnwritableFolder) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root; the full-disk case covers the failure";
    }
    TempDir dir;
    const fs::path file = dir.path() / "config.json";
    WriteFileBytes(file, "old");
    chmod(dir.path().c_str(), 0500);
    EXPECT_FALSE(WriteFileAtomically(file.string(), "new"));
    // Write permission returns so that the folder's contents can be deleted again.
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(ReadFileBytes(file), "old");
}

}  // namespace
}  // namespace zotp
