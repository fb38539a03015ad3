// Reports the end of a system sleep: logind's PrepareForSleep(false) on the system bus. Without
// a system bus (or logind) there are no events and nothing fails.
//
// The watcher speaks to the bus through the D-Bus library itself, on one private connection
// whose socket the event loop watches: one signal a sleep needs none of the machinery (and
// thread) of a full Qt bus connection, which a program in the tray would carry all day.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace zotp {

class ResumeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ResumeWatcher(QObject* parent = nullptr);
    ~ResumeWatcher() override;

    // Subscribes to the signal; false when the system bus cannot be reached.
    bool Start();
    bool IsWatching() const;
    // The connection's own name on the bus, and how many sleep signals reached it and were
    // judged (tests address the watcher and wait on it).
    QString BusName() const;
    int SignalsJudged() const { return m_judged; }

signals:
    // The system has just woken up.
    void resumed();

private:
    struct Connection;
    void ReadMessages();

    std::unique_ptr<Connection> m_connection;
    int m_judged = 0;
};

}  // namespace zotp
