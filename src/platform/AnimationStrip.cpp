/*
 * Steps through a list of pixmaps on a timer and paints the current one centred at its natural
 * size. The timer moves a frame index on and painting reads it, so each change of index asks for a
 * repaint. Frames have to be set before starting, because a start without any is refused.
 */
#include "platform/AnimationStrip.h"

#include <QPainter>
#include <QTimer>

#include "platform/Pictures.h"

#include "platform/AccessibleControls.h"

namespace zotp {

AnimationStrip::AnimationStrip(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, &AnimationStrip::Advance);
    InstallAccessibleControls();
}

void AnimationStrip::SetFrames(const QList<QPixmap>& frames) {
    m_frames = frames;
    // The old index could lie past the end of a shorter new list.
    m_current = 0;
    update();
}

void AnimationStrip::SetStrip(const QPixmap& strip, int frameWidth) {
    SetFrames(Pictures::SplitStrip(strip, frameWidth));
}

bool AnimationStrip::Start(int periodMs) {
    if (m_frames.isEmpty() || periodMs <= 0) {
        return false;
    }
    m_current = 0;
    m_timer->start(periodMs);
    update();
    return true;
}

void AnimationStrip::Stop() {
    m_timer->stop();
}

bool AnimationStrip::IsRunning() const {
    return m_timer->isActive();
}

void AnimationStrip::Advance() {
    if (m_frames.isEmpty()) {
        return;
    }
    // Wraps after the last frame: with 4 frames, index 3 goes to 4 % 4 = 0.
    m_current = (m_current + 1) % static_cast<int>(m_frames.size());
    update();
}

void AnimationStrip::paintEvent(QPaintEvent*) {
    if (m_frames.isEmpty()) {
        return;
    }
    QPainter painter(this);
    const QPixmap& frame = m_frames.at(m_current);
    QRect target(QPoint(), frame.deviceIndependentSize().toSize());
    target.moveCenter(rect().center());
    painter.drawPixmap(target, frame);
}

}  // namespace zotp
