// The program's own windows, measured in process on the current Qt platform: the time from
// Enter in the unlock dialog to the first frame that paints the right code, the resident
// memory after the unlock, the idle cost of the shown OTP page and the cost of a change of
// minute on it. Prints name=value lines for bench/bench.py.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchProcess.h"
#include "app/CZentrelOTP64App.h"
#include "app/ProgramDialogs.h"
#include "clock/Clock.h"
#include "deploy/SettingChecks.h"
#include "otp/COtpShowDlg.h"
#include "otp/OtpGenerator.h"
#include "pages/COtpMainDlg.h"
#include "pin/PinOperations.h"
#include "platform/NumericIndicator.h"
#include "shell/ShellGlobals.h"
#include "shell/WindowMessages.h"
#include "storage/CurrentCredential.h"

namespace {

using zotp::bench::Now;
using zotp::bench::ProcessCounters;

// Runs the event loop for `ms` with one timer of our own, as an idle program would.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A key typed into a widget as the bare digits window types its PIN: plain key events, so
// neither side carries a test library that the programs themselves do not load.
void Type(QWidget* widget, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

constexpr char kKey[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kPin[] = "135790";

// Notes the moment the OTP indicator is painted showing the expected text.
class PaintWatch : public QObject {
public:
    QString expected;
    std::chrono::steady_clock::time_point paintedAt{};
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!painted && event->type() == QEvent::Paint &&
            object->objectName() == QLatin1String("OtpIndicator")) {
            auto* indicator = static_cast<zotp::NumericIndicator*>(object);
            if (indicator->ShownText() == expected) {
                painted = true;
                paintedAt = Now();
            }
        }
        return false;
    }
};

int Run(double idleSeconds) {
    // A fixed clock one second before a minute ends, so the change of minute can be made.
    const std::int64_t minute = (std::time(nullptr) / 60) * 60;
    zotp::FixedClock clock(minute + 59);
    zotp::SetClock(&clock);

    zotp::CurrentCredential.keyHex = kKey;
    zotp::CurrentCredential.itCode = "bench";
    zotp::CurrentCredential.deviceId = "8888" + std::string(36, 'A');
    if (!zotp::SetPin(kPin)) {
        std::fprintf(stderr, "gui bench: could not write the enrolment\n");
        return 1;
    }
    const std::string keyCheck = zotp::CurrentCredential.keyCheck;
    zotp::CurrentCredential.Clear();
    // The device check answers at once: the network is measured elsewhere.
    zotp::ProgramServices services;
    services.main.deviceCheck = [keyCheck](std::string& serverKeyCheck, std::string&) {
        serverKeyCheck = keyCheck;
        return std::u16string(u"OK");
    };

    zotp::MainWindowOptions options;
    options.createDialogs = [services] { return zotp::CreateProgramDialogs(services); };
    options.trayAvailable = true;
    zotp::CZentrelOTP64Dlg main(std::move(options));
    if (!main.OnInitDialog()) {
        return 1;
    }
    Wait(200);
    zotp::SendMessage(main.Handle(), zotp::WM_TRAY_NOTIFY, zotp::kTrayIconId,
                      zotp::kTrayLeftDoubleClick);
    QWidget* login = main.Dialogs()[zotp::DLG_LOGIN].window.get();
    QWidget* pin = login->findChild<QWidget*>(QString::fromLatin1(zotp::kLoginPinFieldName));
    if (pin == nullptr || !login->isVisible()) {
        std::fprintf(stderr, "gui bench: no unlock dialog\n");
        return 1;
    }
    Wait(200);
    for (const char c : std::string(kPin)) {
        Type(pin, Qt::Key_0 + (c - '0'), QString(QChar(c)));
    }

    PaintWatch watch;
    watch.expected = QString::fromStdString(
        zotp::ComputeOtp(kKey, zotp::CounterHex(zotp::MinuteCounter(clock.UtcSeconds()))));
    qApp->installEventFilter(&watch);
    const auto enter = Now();
    Type(pin, Qt::Key_Return, QStringLiteral("\r"));
    const auto deadline = enter + std::chrono::seconds(10);
    while (!watch.painted && Now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!watch.painted) {
        std::fprintf(stderr, "gui bench: the right code was never painted\n");
        return 1;
    }
    std::printf("unlock_ms=%.3f\n",
                std::chrono::duration<double, std::milli>(watch.paintedAt - enter).count());
    Wait(1000);  // the page settles (the digit animation of a wrong start would end)
    std::printf("rss_unlocked_kb=%ld\n", zotp::bench::ResidentKb(::getpid()));

    // The OTP page shown, nothing happening but its one-second timer.
    {
        const ProcessCounters before = ProcessCounters::OfSelf();
        Wait(static_cast<int>(idleSeconds * 1000));
        const ProcessCounters after = ProcessCounters::OfSelf();
        std::printf("page_wakeups=%lld\npage_cpu_ms=%.3f\n", after.wakeups - before.wakeups,
                    after.cpuMs - before.cpuMs);
    }
    // The change of minute: the next tick finds a new minute and the digits run.
    {
        auto* page = main.Dialogs()[zotp::DLG_OTPMAIN].window->findChild<zotp::COtpShowDlg*>();
        clock.Set(minute + 60);
        const ProcessCounters before = ProcessCounters::OfSelf();
        page->OnTimer(zotp::COtpShowDlg::kTimerId);
        Wait(1000);
        const ProcessCounters after = ProcessCounters::OfSelf();
        std::printf("minute_wakeups=%lld\nminute_cpu_ms=%.3f\n", after.wakeups - before.wakeups,
                    after.cpuMs - before.cpuMs);
    }
    std::fflush(stdout);
    zotp::SetClock(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As the tray program does at start: anchors are parsed where a request uses them.
    zotp::DeferCertificateParsing();
    QApplication app(argc, argv);
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int code = Run(idleSeconds);
    std::fflush(nullptr);
    std::quick_exit(code);
}
