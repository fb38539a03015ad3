// Notices the user's use of the program's windows: every key press, mouse button, wheel turn
// and touch that reaches one of them, the tray menu included.
#pragma once

#include <QObject>
#include <functional>

namespace zotp {

class InputWatcher : public QObject {
public:
    // Calls `onUse` for each such event, from the moment it is made until it is destroyed.
    explicit InputWatcher(std::function<void()> onUse, QObject* parent = nullptr);
    ~InputWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onUse;
};

}  // namespace zotp
