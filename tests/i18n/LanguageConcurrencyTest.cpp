// Request workers look error texts up while the language dialog replaces the language.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LanguageFixture.h"
#include "i18n/Language.h"

namespace zotp::test {
namespace {

const char kCatalogue[] = R"({"lans": ["chs", "eng"],
    "chs": {"traymenu": ["退出"], "err_1": "用户不存在"},
    "eng": {"traymenu": ["Quit"], "err_1": "Unknown user"}})";

using LanguageConcurrencyTest = LanguageTest;

// The main thread switches the code 20000 times while the worker keeps looking up one key. Each
// result must be the whole text of one language; a mixed or empty text counts as wrong.
TEST_F(LanguageConcurrencyTest, WorkerReadsWhileTheLanguageIsReplaced) {
    WriteCatalogue(Gbk(kCatalogue));
    // The code must be set before the worker starts, or its first lookups would give empty text
    // and be counted as wrong.
    SetLanType("chs");
    constexpr int kRounds = 20000;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    std::thread worker([&] {
        while (!stop.load()) {
            const std::u16string text = GetLanguageText("err_1");
            if (text != u"用户不存在" && text != u"Unknown user") {
                ++wrong;
            }
            ++reads;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        SetLanType(i % 2 == 0 ? "eng" : "chs");
    }
    // Let the worker read at least once more after the last change before stopping it.
    const int seen = reads.load();
    while (reads.load() == seen) {
        std::this_thread::yield();
    }
    stop = true;
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
    // Without a single read the check on wrong texts would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

// Nothing loads the catalogue beforehand, so the four lookups compete to do it, and each must
// still get its text.
TEST_F(LanguageConcurrencyTest, FirstLoadFromSeveralThreadsAtOnce) {
    WriteCatalogue(Gbk(kCatalogue));
    SetLanType("eng");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            // Threads count failures in an atomic, and the test checks the sum after all of them
            // are joined.
            if (GetLanguageText("err_1") != u"Unknown user") {
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace zotp::test
