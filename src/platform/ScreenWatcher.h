// Reports changes of the screens as the platform announces them: the primary screen changed,
// a screen's geometry changed, a screen was added or removed. Nothing polls.
#pragma once

#include <QObject>

class QScreen;

namespace zotp {

class ScreenWatcher : public QObject {
    Q_OBJECT
public:
    explicit ScreenWatcher(QObject* parent = nullptr);

signals:
    // Something about the screens changed; the receiver reads what it needs.
    void changed();

private:
    void watch(QScreen* screen);
};

}  // namespace zotp
