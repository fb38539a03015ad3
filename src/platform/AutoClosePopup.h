// A small pop-up window with a caption, a close button and a content area, which closes itself
// after a time-out. It deletes itself when closed; keep it in a QPointer.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QTimer;

namespace zotp {

class AutoClosePopup : public QWidget {
    Q_OBJECT
public:
    explicit AutoClosePopup(QWidget* owner, const QString& title = {});

    // The area where the caller puts the content.
    QWidget* Content() const { return m_content; }
    QString Title() const { return m_title; }
    // Shows the pop-up with its top-left at `screenPos`; with `closeAfterMs` > 0 it closes
    // itself after that time.
    void ShowAt(const QPoint& screenPos, int closeAfterMs);
    int CaptionHeight() const;
    QRect CloseButtonRect() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_title;
    QWidget* m_content;
    QTimer* m_timer;
};

}  // namespace zotp
