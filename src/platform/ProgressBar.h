// A thin progress bar with a range and a position.
#pragma once

#include <QProgressBar>

namespace zotp {

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum) { setRange(minimum, maximum); }
    void SetPosition(int position) { setValue(position); }
    int Position() const { return value(); }
};

}  // namespace zotp
