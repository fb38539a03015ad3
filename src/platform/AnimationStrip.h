// An animation that shows a list of frames in turn at a fixed period.
#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

class QTimer;

namespace zotp {

class AnimationStrip : public QWidget {
    Q_OBJECT
public:
    explicit AnimationStrip(QWidget* parent = nullptr);

    void SetFrames(const QList<QPixmap>& frames);
    // Frames cut from a horizontal strip `frameWidth` pixels wide (Pictures::SplitStrip).
    void SetStrip(const QPixmap& strip, int frameWidth);
    int FrameCount() const { return m_frames.size(); }
    int CurrentFrame() const { return m_current; }
    // Starts at frame 0 and advances every `periodMs`; false without frames or period.
    bool Start(int periodMs);
    void Stop();
    bool IsRunning() const;
    // Shows the next frame (the timer calls it; tests too).
    void Advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPixmap> m_frames;
    int m_current = 0;
    QTimer* m_timer;
};

}  // namespace zotp
