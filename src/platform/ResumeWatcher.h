// Reports the end of a system sleep: logind's PrepareForSleep(false) on the system bus. Without
// a system bus (or logind) there are no events and nothing fails.
#pragma once

#include <QObject>

namespace zotp {

class ResumeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ResumeWatcher(QObject* parent = nullptr);
    ~ResumeWatcher() override;

    // Subscribes to the signal; false when the system bus cannot be reached.
    bool Start();
    bool IsWatching() const { return m_watching; }

signals:
    // The system has just woken up.
    void resumed();

private slots:
    void onPrepareForSleep(bool starting);

private:
    bool m_watching = false;
};

}  // namespace zotp
