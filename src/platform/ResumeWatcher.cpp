#include "platform/ResumeWatcher.h"

#include <QDBusConnection>

namespace zotp {

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";

}  // namespace

ResumeWatcher::ResumeWatcher(QObject* parent) : QObject(parent) {}

ResumeWatcher::~ResumeWatcher() {
    if (m_watching) {
        QDBusConnection::systemBus().disconnect(
            QString::fromLatin1(kService), QString::fromLatin1(kPath),
            QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
            SLOT(onPrepareForSleep(bool)));
    }
}

bool ResumeWatcher::Start() {
    if (m_watching) {
        return true;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Only the owner of logind's name is listened to, not whoever emits a look-alike signal.
    m_watching = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                             QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                             SLOT(onPrepareForSleep(bool)));
    return m_watching;
}

void ResumeWatcher::onPrepareForSleep(bool starting) {
    if (!starting) {
        emit resumed();
    }
}

}  // namespace zotp
