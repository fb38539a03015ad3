// Anchor: a bare Qt program that only waits, with a periodic timer of the given period in
// milliseconds (first argument; 0 or none: no timer). The floor of idle wake-ups.
#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "platform/ReadySignal.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int periodMs = argc > 1 ? std::atoi(argv[1]) : 0;
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    if (periodMs > 0) {
        timer.start(periodMs);
    }
    zotp::SignalReadyWhenLoopRuns();
    return app.exec();
}
