// Anchor: a bare window with a PIN field; Enter shows six big digits. Measured like the
// program: Enter to the frame with the digits, memory after it, idle with a one-second
// progress timer, and a half-second run of the digits to a new value.
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchProcess.h"
#include "platform/ReadySignal.h"

namespace {

using zotp::bench::Now;
using zotp::bench::ProcessCounters;

class PaintWatch : public QObject {
public:
    QLabel* label = nullptr;
    QString expected;
    std::chrono::steady_clock::time_point paintedAt{};
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!painted && object == label && event->type() == QEvent::Paint &&
            label->text() == expected) {
            painted = true;
            paintedAt = Now();
        }
        return false;
    }
};

// Runs the event loop for `ms` with one timer of our own, as an idle program would.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // --start: the window is shown at start and the program waits, as the tray program shows
    // its unlock dialog at start where there is no notification area.
    const bool startOnly = argc > 1 && std::strcmp(argv[1], "--start") == 0;
    const double idleSeconds = argc > 1 && !startOnly ? std::atof(argv[1]) : 20.0;

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pin = new QLineEdit;
    pin->setEchoMode(QLineEdit::Password);
    auto* digits = new QLabel(QStringLiteral("------"));
    QFont big = digits->font();
    big.setPixelSize(48);
    digits->setFont(big);
    auto* progress = new QProgressBar;
    progress->setRange(0, 100);
    layout->addWidget(pin);
    layout->addWidget(digits);
    layout->addWidget(progress);
    QObject::connect(pin, &QLineEdit::returnPressed, [&] {
        pin->setVisible(false);
        digits->setText(QStringLiteral("024680"));
    });
    window.show();
    if (startOnly) {
        zotp::SignalReadyWhenLoopRuns();
        return app.exec();
    }
    Wait(400);

    PaintWatch watch;
    watch.label = digits;
    watch.expected = QStringLiteral("024680");
    app.installEventFilter(&watch);
    pin->setFocus();
    for (const char c : {'1', '3', '5', '7', '9', '0'}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(pin, &press);
    }
    const auto enter = Now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(pin, &press);
    while (!watch.painted && Now() < enter + std::chrono::seconds(10)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("unlock_ms=%.3f\n",
                std::chrono::duration<double, std::milli>(watch.paintedAt - enter).count());
    Wait(1000);
    std::printf("rss_unlocked_kb=%ld\n", zotp::bench::ResidentKb(::getpid()));

    QTimer second;
    int position = 0;
    QObject::connect(&second, &QTimer::timeout, [&] { progress->setValue(++position % 100); });
    second.start(1000);
    {
        const ProcessCounters before = ProcessCounters::OfSelf();
        Wait(static_cast<int>(idleSeconds * 1000));
        const ProcessCounters after = ProcessCounters::OfSelf();
        std::printf("page_wakeups=%lld\npage_cpu_ms=%.3f\n", after.wakeups - before.wakeups,
                    after.cpuMs - before.cpuMs);
    }
    {
        QVariantAnimation run;
        run.setStartValue(24680.0);
        run.setEndValue(913572.0);
        run.setDuration(500);
        QObject::connect(&run, &QVariantAnimation::valueChanged, [&](const QVariant& v) {
            digits->setText(QString::number(static_cast<int>(v.toDouble())).rightJustified(6, '0'));
        });
        const ProcessCounters before = ProcessCounters::OfSelf();
        progress->setValue(0);
        run.start();
        Wait(1000);
        const ProcessCounters after = ProcessCounters::OfSelf();
        std::printf("minute_wakeups=%lld\nminute_cpu_ms=%.3f\n", after.wakeups - before.wakeups,
                    after.cpuMs - before.cpuMs);
    }
    std::fflush(nullptr);
    std::quick_exit(0);
}
