// The common window of the program's dialogs: a frameless top-level window with a caption drawn
// by us (the shared title in the shared caption colour, a close button, no maximise), a
// background picture, an optional status line, Enter bound to the dialog's main action and the
// release of a caption drag reported so the position can be saved. As a child page (the pages
// of a tab window) it has no caption and only the background and key preview.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/MessageWindow.h"

class QKeyEvent;
class QMenu;
class QPainter;

namespace zotp {

class StatusLine;

class DialogBase : public QWidget, public MessageWindow {
    Q_OBJECT
public:
    enum class Kind { TopLevel, ChildPage };
    enum class BackgroundMode { Tile, Stretch, Centre };

    explicit DialogBase(QWidget* parent = nullptr, Kind kind = Kind::TopLevel);
    ~DialogBase() override;

    // Shared caption title and colour of all dialogs; setting either repaints every dialog. The
    // title is also every top-level dialog's window name.
    static void SetCaptionTitle(const QString& title);
    static QString CaptionTitle();
    static void SetCaptionColor(const QColor& color);
    static QColor CaptionColor();
    // A Windows colour reference (0x00BBGGRR) as a colour: 0x908070 is red 112, green 128,
    // blue 144.
    static QColor ColorFromRef(std::uint32_t colorRef);
    // Texts of the caption's system menu (the layer has no language of its own).
    static void SetSystemMenuTexts(const QString& move, const QString& maximise,
                                   const QString& close);
    // Tells every visible top-level dialog that the program became active or inactive (called
    // on the application's state changes; tests call it directly).
    static void BroadcastActivateApp(bool active);

    Kind DialogKind() const { return m_kind; }
    // The area below the caption where controls go; positions inside it are client positions.
    QWidget* Client() const { return m_client; }
    // Client rectangle of dialog units of this dialog's font, for controls of Client().
    QRect DluRect(int x, int y, int width, int height) const;
    // Sizes the window so the client area is `width` × `height` dialog units.
    void SetClientSizeDlu(int width, int height);
    int CaptionHeight() const;
    // Caption rectangle and close-button rectangle in window coordinates (empty for pages).
    QRect CaptionRect() const;
    QRect CloseButtonRect() const;

    void SetBackgroundPicture(const QPixmap& picture, BackgroundMode mode = BackgroundMode::Tile);
    // The status line along the bottom of the client area, made on first use.
    StatusLine* Status();
    void SetStatusText(const QString& text, Qt::Alignment horizontal = Qt::AlignLeft);
    QString StatusText() const;

    // Moves the window so its top-left corner (frame included) is at `topLeft`.
    void MoveTopLeft(const QPoint& topLeft);
    void SetTopMost(bool topMost);
    bool IsTopMost() const;

    // Opens the caption's system menu at `screenPos` (Move, Maximise disabled, Close).
    void ShowSystemMenu(const QPoint& screenPos);
    QMenu* SystemMenu() const { return m_systemMenu; }
    // Keyboard move as chosen from the system menu: arrow keys move, Enter or Escape ends it
    // (Escape goes back to the start); the end is reported like a caption release.
    void BeginKeyboardMove();
    bool IsKeyboardMoving() const { return m_keyboardMoving; }

    // Seen before the focused control gets a key press of this dialog or its children. Return
    // true to consume the key. Called again for each parent a key is passed on to, so do
    // nothing unless returning true. The default turns Enter (Return or keypad Enter) on a
    // top-level dialog into OnEnter() and Escape into OnClose(), and consumes them.
    virtual bool PreviewKey(QKeyEvent* event);

protected:
    // The dialog's main action for Enter; the default does nothing.
    virtual void OnEnter();
    // Close button, system menu Close, or the window manager's close; the default hides the
    // dialog (it is never destroyed this way). Overrides call DialogBase::OnClose() to hide.
    virtual void OnClose();
    // Left button released after a press on the caption (drag or not), or the end of a
    // keyboard move; `topLeft` is the window's new top-left corner.
    virtual void OnCaptionReleased(QPoint topLeft);
    // The program became active (true) or inactive (false) while this dialog is visible.
    virtual void OnActivateApp(bool active);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ReleasePixels();
    bool handleKeyboardMove(QKeyEvent* event);
    void endKeyboardMove(bool cancel);
    void layoutClient();
    void DrawTiles(QPainter& painter, const QRect& client, const QRect& exposed) const;
    static void repaintAll();

    Kind m_kind;
    QWidget* m_client = nullptr;
    StatusLine* m_status = nullptr;
    QMenu* m_systemMenu = nullptr;
    QPixmap m_background;
    BackgroundMode m_backgroundMode = BackgroundMode::Tile;
    bool m_dragging = false;
    bool m_closePressed = false;
    QPoint m_dragOffset;
    bool m_keyboardMoving = false;
    QPoint m_moveStart;

    friend class DialogKeyFilter;
};

}  // namespace zotp
