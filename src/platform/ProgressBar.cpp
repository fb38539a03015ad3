/*
 * Starts the bar at 0 of 100 without percentage text.
 */
#include "platform/ProgressBar.h"

namespace zotp {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

}  // namespace zotp
