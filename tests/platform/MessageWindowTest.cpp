// Sent and posted messages between threads, dead windows, numbered timers and the orderly quit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/MessageWindow.h"

namespace zotp {
namespace {

using namespace std::chrono_literals;

// Checks how messages reach a window through its handle: a sent one runs the handler and returns
// its result, a posted one waits for the event loop, and neither gets through once the window is
// gone or the program is quitting. RecordingWindow is the probe, storing each message and
// returning a number computed from it, so results can be matched to calls. Worker threads do the
// sending while the test's own thread, the user-interface thread, keeps events running, except
// where a test holds them back on purpose. Quitting is a state shared by the whole process, so the
// fixture clears it after each test.
class RecordingWindow : public MessageWindow {
public:
    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
        // Once false it stays false, so a single message handled on a wrong thread is still
        // visible at the end.
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        received.push_back({msg, wParam, lParam});
        // Lets a caller tell a real answer from the 0 of a failed send: wParam 1 and lParam 0 give
        // 1, wParam 1 and lParam 49 give 99.
        return lParam * 2 + static_cast<intptr_t>(wParam);
    }
    void OnTimer(unsigned id) override {
        ticks[id]++;
        if (id == oneShotId) {
            // Kills the timer from inside its own tick, so KillTimer has to cope with being called
            // while that timer is firing.
            KillTimer(id);
        }
    }

    struct Message {
        unsigned msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    // Has no lock: the handler fills it on the user-interface thread, and the tests read it from
    // that same thread.
    std::vector<Message> received;
    std::map<unsigned, int> ticks;
    // The tests number their timers from 1, so 0 means that no timer kills itself.
    unsigned oneShotId = 0;
    bool onUiThread = true;
};

class MessageWindowTest : public ::testing::Test {
protected:
    // If the program stayed in its quitting state, later tests would see their sends return 0 and
    // their posts refused.
    void TearDown() override { MessageLoop::ClearQuitting(); }
};

TEST_F(MessageWindowTest, SendFromWorkerRunsHandlerOnUiThreadInOrderAndReturnsResults) {
    RecordingWindow window;
    const WindowHandle handle = window.Handle();
    constexpr int kCount = 50;
    std::vector<intptr_t> results;
    auto worker = std::async(std::launch::async, [&] {
        for (int i = 0; i < kCount; ++i) {
            // Each send waits for its answer before the next one starts, which fixes the order.
            // Only the worker touches `results` until its future is ready.
            results.push_back(SendMessage(handle, 1125, 1, i));
        }
    });
    // The wait has to run events, because the worker's sends are answered by this thread. Blocking
    // on the future here would leave both threads waiting for each other.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return worker.wait_for(0s) == std::future_status::ready; }, 10000));
    ASSERT_EQ(window.received.size(), static_cast<size_t>(kCount));
    EXPECT_TRUE(window.onUiThread);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(window.received[i].lParam, i);
        EXPECT_EQ(results[i], i * 2 + 1);
    }
}

TEST_F(MessageWindowTest, SendOnUiThreadCallsHandlerDirectly) {
    RecordingWindow window;
    // The handler gives 515 * 2 + 129 = 1159. A send that waited for the event loop would never
    // return here, since this thread is the one that runs it.
    EXPECT_EQ(SendMessage(window.Handle(), 1124, 129, 515), 515 * 2 + 129);
    ASSERT_EQ(window.received.size(), 1u);  // no event loop needed
    EXPECT_EQ(window.received[0].msg, 1124u);
}

TEST_F(MessageWindowTest, PostedMessagesArriveLaterInOrder) {
    RecordingWindow window;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(PostMessage(window.Handle(), 1125, 0, 300 + i));
    }
    EXPECT_TRUE(window.received.empty());  // queued, not called
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.received.size() == 5; }, 5000));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(window.received[i].lParam, 300 + i);
    }
}

TEST_F(MessageWindowTest, MessagesToADestroyedWindowAreDropped) {
    // A local class cannot use the test's ordinary local variables, and the count must outlive the
    // window, so it is static.
    static int delivered = 0;
    struct Counting : MessageWindow {
        intptr_t OnMessage(unsigned, uintptr_t, intptr_t) override { return ++delivered; }
    };
    // The static keeps its value when the test is repeated in one process, so it starts from zero
    // each time.
    delivered = 0;
    auto window = std::make_unique<Counting>();
    const WindowHandle handle = window->Handle();
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_TRUE(PostMessage(handle, 1125, 0, 1));  // queued while alive
    window.reset();
    EXPECT_FALSE(IsWindow(handle));
    // The handler returns at least 1, so a 0 can only mean that it was not called.
    EXPECT_EQ(SendMessage(handle, 1125, 0, 2), 0);
    EXPECT_FALSE(PostMessage(handle, 1125, 0, 3));
    // A worker's send to a dead window must come back too, instead of waiting for an answer that
    // nobody will give.
    auto fromWorker =
        std::async(std::launch::async, [&] { return SendMessage(handle, 1125, 0, 4); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fromWorker.wait_for(0s) == std::future_status::ready; }, 5000));
    EXPECT_EQ(fromWorker.get(), 0);
    // Gives the message posted while the window was alive a chance to arrive; it has to be
    // dropped, since its window is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
    // A handle is never handed out again, so the stale one cannot reach a newer window.
    Counting newer;
    EXPECT_NE(newer.Handle(), handle);
    EXPECT_EQ(SendMessage(handle, 1125, 0, 5), 0);
    EXPECT_EQ(delivered, 0);
}

TEST_F(MessageWindowTest, NullHandleNamesNoWindow) {
    EXPECT_FALSE(IsWindow(WindowHandle{}));
    EXPECT_EQ(SendMessage(WindowHandle{}, 1125, 0, 1), 0);
    EXPECT_FALSE(PostMessage(WindowHandle{}, 1125, 0, 1));
}

TEST_F(MessageWindowTest, TimersTickByIdAndStopWhenKilled) {
    RecordingWindow window;
    EXPECT_FALSE(window.SetTimer(9, 0));
    // The zero interval was refused, so there is no timer 9 to kill.
    EXPECT_FALSE(window.KillTimer(9));
    ASSERT_TRUE(window.SetTimer(1, 5));
    ASSERT_TRUE(window.SetTimer(2, 5));
    // Set before timer 3 starts, so its very first tick already ends it.
    window.oneShotId = 3;
    ASSERT_TRUE(window.SetTimer(3, 5));
    EXPECT_TRUE(window.IsTimerRunning(1));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.ticks[1] >= 3 && window.ticks[2] >= 3; }, 5000));
    EXPECT_TRUE(window.KillTimer(1));
    EXPECT_FALSE(window.IsTimerRunning(1));
    const int stoppedAt = window.ticks[1];
    const int secondAt = window.ticks[2];
    // Timer 2 serves as the clock: in the time of three more of its ticks, timer 1, with the same
    // interval, would have ticked too if it were still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.ticks[2] >= secondAt + 3; }, 5000));
    EXPECT_EQ(window.ticks[1], stoppedAt);
    EXPECT_EQ(window.ticks[3], 1);  // killed from its own tick
    EXPECT_FALSE(window.IsTimerRunning(3));
    // Asks with count because indexing the map would itself create an entry for 9.
    EXPECT_EQ(window.ticks.count(9), 0u);
}

TEST_F(MessageWindowTest, SettingARunningTimerAgainKeepsOneTimer) {
    RecordingWindow window;
    ASSERT_TRUE(window.SetTimer(1, 5));
    ASSERT_TRUE(window.SetTimer(1, 5));
    // One kill must be enough after two sets, and the second kill then finds nothing. A duplicate
    // timer would show up here or as further ticks below.
    EXPECT_TRUE(window.KillTimer(1));
    EXPECT_FALSE(window.KillTimer(1));
    const int ticks = window.ticks[1];
    RecordingWindow other;
    ASSERT_TRUE(other.SetTimer(1, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.ticks[1] >= 3; }, 5000));
    EXPECT_EQ(window.ticks[1], ticks);  // timers belong to their own window
}

TEST_F(MessageWindowTest, QuitReleasesWorkerBlockedInSend) {
    RecordingWindow window;
    const WindowHandle handle = window.Handle();
    std::atomic<bool> sending{false};
    auto worker = std::async(std::launch::async, [&] {
        sending = true;
        return SendMessage(handle, 1125, 0, 21);
    });
    // The user-interface thread runs no events here, so the worker waits in SendMessage (or,
    // if it is slow to start, finds the program quitting): wait without running events.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!sending && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(sending.load());
    MessageLoop::Quit(0);
    EXPECT_TRUE(MessageLoop::IsQuitting());
    // Waits without running events, so only Quit can have released the worker.
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    // The handler would have answered 21 * 2 = 42; 0 shows that the call was given up.
    EXPECT_EQ(worker.get(), 0);
    // Would run the abandoned call if it were still queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.received.empty());  // the abandoned call never runs
    // Once quitting, sends return at once and posts are refused.
    auto late = std::async(std::launch::async, [&] { return SendMessage(handle, 1125, 0, 22); });
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(late.get(), 0);
    EXPECT_FALSE(PostMessage(handle, 1125, 0, 23));
}

TEST_F(MessageWindowTest, RunEndsWithQuitCodeWhileWorkersKeepSending) {
    RecordingWindow window;
    const WindowHandle handle = window.Handle();
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread worker([&] {
        while (!stop) {
            // An answered call gives 2, while one cut off by quitting gives 0 and is not counted.
            if (SendMessage(handle, 1125, 0, 1) != 0) {
                answered++;
            }
        }
    });
    // Queued with zero delay, so the polling starts only once Run is processing events, and Quit
    // cannot come before the loop.
    QTimer::singleShot(0, [&] {
        QTimer* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (answered >= 5) {
                poll->deleteLater();
                MessageLoop::Quit(7);
            }
        });
        poll->start(1);
    });
    EXPECT_EQ(MessageLoop::Run(), 7);
    EXPECT_GE(answered.load(), 5);
    // After the quit the worker's sends return at once, so it soon comes back to its loop
    // condition and sees the flag.
    stop = true;
    auto joined = std::async(std::launch::async, [&] { worker.join(); });
    EXPECT_EQ(joined.wait_for(10s), std::future_status::ready);
}

TEST_F(MessageWindowTest, QuitFromAWorkerEndsTheLoop) {
    std::thread worker;
    // The thread is started from inside the running loop, so its Quit has a loop to end.
    QTimer::singleShot(0, [&] { worker = std::thread([] { MessageLoop::Quit(3); }); });
    EXPECT_EQ(MessageLoop::Run(), 3);
    worker.join();
    EXPECT_TRUE(MessageLoop::IsQuitting());
}

}  // namespace
}  // namespace zotp
