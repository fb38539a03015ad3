/*
 * Gives frameless top-level dialogs a drawn caption, close button, system menu and dragging, while
 * embedded pages get only the client area, background and status line. Title, colour and menu
 * texts live in one shared state with the list of living dialogs, so a static setter reaches them
 * all. Key presses pass an application-wide filter, which offers them to a running keyboard move
 * or to PreviewKey before the focused control sees them. Close button, Escape, menu and close
 * requests all lead to OnClose, which here hides the dialog; hiding ends any move and later gives
 * up the pixel buffer.
 */
#include "platform/DialogBase.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <vector>

#include "platform/AccessibleControls.h"
#include "platform/DialogUnits.h"
#include "platform/Pictures.h"
#include "platform/StatusLine.h"

namespace zotp {

namespace {

// Logical pixels, multiplied by the screen scale where they are used.
constexpr int kCaptionHeight = 30;
constexpr int kStatusHeight = 22;
constexpr int kKeyboardMoveStep = 8;
// Rows of one band of background tiles; the raster engine threads fills of 96 rows or more.
constexpr int kTileBandRows = 64;
const QColor kCaptionBackground(0x1F, 0x3B, 0x5C);
const QColor kFrameColor(0x16, 0x2B, 0x44);

// State shared by all dialogs. The menu texts are kept here as well as in the menus, so a dialog
// made later starts with the current ones.
struct ChromeState {
    QString title;
    QColor color = Qt::white;
    QString moveText = QStringLiteral("Move");
    QString maximiseText = QStringLiteral("Maximize");
    QString closeText = QStringLiteral("Close");
    // Not owned: each dialog enters itself in its constructor and leaves in its destructor.
    std::vector<DialogBase*> dialogs;
    // The state last announced, which lets the filter skip reports that change nothing.
    bool active = true;
};

// Never destroyed, so a dialog that outlives the statics can still leave the list.
ChromeState& Chrome() {
    static auto* state = new ChromeState;
    return *state;
}

bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

// Sees key presses before the focused control, as a message filter does, and offers them to
// the dialogs that contain the control, innermost first, up to the top-level window.
class DialogKeyFilter : public QObject {
public:
    // Installs one filter per application object. The filter is a child of the application, so the
    // QPointer becomes null when the application goes, and a dialog made under a new one installs
    // a new filter.
    static void Install() {
        static QPointer<QObject> installed;
        if (installed == nullptr && qApp != nullptr) {
            installed = new DialogKeyFilter(qApp);
            qApp->installEventFilter(installed);
            QObject::connect(qApp, &QGuiApplication::applicationStateChanged, installed,
                             [](Qt::ApplicationState state) {
                                 // Hidden, inactive and suspended all count as not active, so a
                                 // change among these is not announced again.
                                 const bool active = state == Qt::ApplicationActive;
                                 if (active != Chrome().active) {
                                     DialogBase::BroadcastActivateApp(active);
                                 }
                             });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key press reaches the native window object before the widget; acting only on widgets
        // keeps it from being handled twice.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // A running move comes before any preview, so Enter and Escape end the move instead of
        // reaching OnEnter or OnClose.
        if (auto* top = qobject_cast<DialogBase*>(widget->window());
            top != nullptr && top->m_keyboardMoving) {
            return top->handleKeyboardMove(key);
        }
        for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
            if (auto* dialog = qobject_cast<DialogBase*>(w); dialog && dialog->PreviewKey(key)) {
                return true;
            }
            // A key pressed in an owned window must not travel on to the dialog that owns it.
            if (w->isWindow()) {
                break;
            }
        }
        return false;
    }

private:
    using QObject::QObject;
};

DialogBase::DialogBase(QWidget* parent, Kind kind) : QWidget(parent), m_kind(kind) {
    Pictures::Init();
    DialogKeyFilter::Install();
    InstallAccessibleControls();
    if (m_kind == Kind::TopLevel) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setWindowTitle(Chrome().title.trimmed());
        setWindowIcon(Pictures::AppIcon());
        setMouseTracking(true);
    }
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("dialogClient"));
    m_systemMenu = new QMenu(this);
    QAction* move = m_systemMenu->addAction(Chrome().moveText);
    QAction* maximise = m_systemMenu->addAction(Chrome().maximiseText);
    // The separator is an action too: it takes index 2, which puts the close entry at index 3 for
    // SetSystemMenuTexts.
    m_systemMenu->addSeparator();
    QAction* close = m_systemMenu->addAction(Chrome().closeText);
    move->setObjectName(QStringLiteral("systemMenuMove"));
    maximise->setObjectName(QStringLiteral("systemMenuMaximise"));
    close->setObjectName(QStringLiteral("systemMenuClose"));
    maximise->setEnabled(false);
    connect(move, &QAction::triggered, this, &DialogBase::BeginKeyboardMove);
    connect(close, &QAction::triggered, this, [this] { OnClose(); });
    // Entered only after the menu is built, because SetSystemMenuTexts reaches into the menu of
    // every dialog in the list.
    Chrome().dialogs.push_back(this);
    layoutClient();
}

DialogBase::~DialogBase() {
    auto& dialogs = Chrome().dialogs;
    // Without this the static setters would go on calling into a destroyed dialog.
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
}

void DialogBase::SetCaptionTitle(const QString& title) {
    Chrome().title = title;
    // The caption is drawn by us; the window name is what task bars and window lists show.
    for (DialogBase* dialog : Chrome().dialogs) {
        if (dialog->m_kind == Kind::TopLevel) {
            dialog->setWindowTitle(title.trimmed());
        }
    }
    repaintAll();
}

QString DialogBase::CaptionTitle() {
    return Chrome().title;
}

void DialogBase::SetCaptionColor(const QColor& color) {
    Chrome().color = color;
    repaintAll();
}

QColor DialogBase::CaptionColor() {
    return Chrome().color;
}

QColor DialogBase::ColorFromRef(std::uint32_t colorRef) {
    // The lowest byte is red, then green, then blue: 0x5C3B1F becomes red 0x1F, green 0x3B, blue
    // 0x5C.
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

void DialogBase::SetSystemMenuTexts(const QString& move, const QString& maximise,
                                    const QString& close) {
    Chrome().moveText = move;
    Chrome().maximiseText = maximise;
    Chrome().closeText = close;
    for (DialogBase* dialog : Chrome().dialogs) {
        const QList<QAction*> actions = dialog->m_systemMenu->actions();
        // The indices follow the order in which the constructor adds the entries; index 2 is the
        // separator. A change there has to be matched here.
        actions[0]->setText(move);
        actions[1]->setText(maximise);
        actions[3]->setText(close);
    }
}

void DialogBase::BroadcastActivateApp(bool active) {
    // Stored before the handlers run, so a change reported meanwhile is compared with the new
    // state.
    Chrome().active = active;
    // A handler may show or hide dialogs; work on a copy of the list.
    const std::vector<DialogBase*> dialogs = Chrome().dialogs;
    for (DialogBase* dialog : dialogs) {
        // Hidden dialogs and embedded pages are not told.
        if (dialog->m_kind == Kind::TopLevel && dialog->isVisible()) {
            dialog->OnActivateApp(active);
        }
    }
    repaintAll();
}

void DialogBase::repaintAll() {
    for (DialogBase* dialog : Chrome().dialogs) {
        dialog->update();
    }
}

int DialogBase::CaptionHeight() const {
    if (m_kind != Kind::TopLevel) {
        // Zero lets layout and painting use the same sums for embedded pages, whose client area
        // then starts at the top.
        return 0;
    }
    // The fraction is dropped: at a scale of 1.25, 37.5 becomes 37 pixels.
    return static_cast<int>(kCaptionHeight * DialogUnits::ScreenScale());
}

QRect DialogBase::CaptionRect() const {
    return m_kind == Kind::TopLevel ? QRect(0, 0, width(), CaptionHeight()) : QRect();
}

QRect DialogBase::CloseButtonRect() const {
    if (m_kind != Kind::TopLevel) {
        return {};
    }
    const int h = CaptionHeight();
    // Four pixels wider than high and flush with the right edge: a width of 400 and a caption of
    // 30 give x = 366 and a width of 34.
    return QRect(width() - h - 4, 0, h + 4, h);
}

QRect DialogBase::DluRect(int x, int y, int width, int height) const {
    // Dialog units depend on the font, so the same numbers give other pixels after a font change.
    return DialogUnits(font()).ToPixels(x, y, width, height);
}

void DialogBase::SetClientSizeDlu(int width, int height) {
    const DialogUnits units(font());
    // The size given is that of the client area; the caption comes on top of it.
    resize(units.ToPixelsX(width), units.ToPixelsY(height) + CaptionHeight());
}

void DialogBase::SetBackgroundPicture(const QPixmap& picture, BackgroundMode mode) {
    m_background = picture;
    m_backgroundMode = mode;
    update();
}

StatusLine* DialogBase::Status() {
    // Made on first use, so a dialog that never shows a status has no such line.
    if (m_status == nullptr) {
        m_status = new StatusLine(m_client);
        m_status->setObjectName(QStringLiteral("dialogStatusLine"));
        layoutClient();
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_status->show();
    }
    return m_status;
}

void DialogBase::SetStatusText(const QString& text, Qt::Alignment horizontal) {
    Status()->SetText(text, horizontal);
}

QString DialogBase::StatusText() const {
    // Reads without calling Status(), which would create the line.
    return m_status != nullptr ? m_status->Text() : QString();
}

void DialogBase::MoveTopLeft(const QPoint& topLeft) {
    move(topLeft);
}

void DialogBase::SetTopMost(bool topMost) {
    if (IsTopMost() == topMost) {
        return;
    }
    // Read before the flag changes, because afterwards the window is hidden in either case.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    // Changing the flags hides a window; bring it back as it was.
    if (visible) {
        show();
    }
}

bool DialogBase::IsTopMost() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void DialogBase::ShowSystemMenu(const QPoint& screenPos) {
    m_systemMenu->popup(screenPos);
}

void DialogBase::BeginKeyboardMove() {
    m_keyboardMoving = true;
    // Kept so that Escape can put the window back.
    m_moveStart = pos();
    setFocus(Qt::OtherFocusReason);
}

bool DialogBase::handleKeyboardMove(QKeyEvent* event) {
    // One key press moves 8 logical pixels, which is 12 at a scale of 1.5.
    const int step = static_cast<int>(kKeyboardMoveStep * DialogUnits::ScreenScale());
    switch (event->key()) {
        case Qt::Key_Left:
            move(pos() + QPoint(-step, 0));
            return true;
        case Qt::Key_Right:
            move(pos() + QPoint(step, 0));
            return true;
        case Qt::Key_Up:
            move(pos() + QPoint(0, -step));
            return true;
        case Qt::Key_Down:
            move(pos() + QPoint(0, step));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            endKeyboardMove(false);
            return true;
        case Qt::Key_Escape:
            endKeyboardMove(true);
            return true;
        default:
            return true;  // the move owns the keyboard until it ends
    }
}

void DialogBase::endKeyboardMove(bool cancel) {
    // Cleared before the handler below runs, so the handler finds the move finished.
    m_keyboardMoving = false;
    if (cancel) {
        move(m_moveStart);
    }
    // Called after a cancelled move too, then with the starting position, so the handler learns
    // where the window ended up.
    OnCaptionReleased(pos());
}

// Returns true when the key is used up, which keeps it from the focused control. An embedded page
// declines every key, so the filter walks on to the dialog around it.
bool DialogBase::PreviewKey(QKeyEvent* event) {
    if (m_kind != Kind::TopLevel) {
        return false;
    }
    if (IsEnterKey(event)) {
        // Enter is used up even if the handler does nothing, so a focused button does not react to
        // it.
        OnEnter();
        return true;
    }
    // Escape is the keyboard's close box, with everything the dialog does on closing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        OnClose();
        return true;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::AltModifier) {
        // Opens the menu at the left edge, just below the caption.
        ShowSystemMenu(mapToGlobal(QPoint(0, CaptionHeight())));
        return true;
    }
    return false;
}

void DialogBase::OnEnter() {}

void DialogBase::OnClose() {
    hide();
}

void DialogBase::OnCaptionReleased(QPoint) {}

void DialogBase::OnActivateApp(bool) {}

void DialogBase::layoutClient() {
    const int top = CaptionHeight();
    // A window lower than its caption would otherwise give the client a negative height.
    m_client->setGeometry(0, top, width(), std::max(0, height() - top));
    if (m_status != nullptr) {
        const int h = static_cast<int>(kStatusHeight * DialogUnits::ScreenScale());
        // Sits at the bottom of the client area, in its coordinates: a client height of 200 and a
        // line of 22 give y = 178.
        m_status->setGeometry(0, std::max(0, m_client->height() - h), m_client->width(), h);
    }
}

void DialogBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutClient();
}

// The tiles in bands of a few rows: Qt's raster engine hands a fill of many rows to its
// thread pool, which for a small repaint (a digit running, a progress step) costs far
// more wake-ups than the pixels are worth. Each band stays below that threshold.
void DialogBase::DrawTiles(QPainter& painter, const QRect& client, const QRect& exposed) const {
    const QRect area = client & exposed;
    const QSize tile = m_background.deviceIndependentSize().toSize();
    // An empty tile would make the remainders below divide by zero.
    if (area.isEmpty() || tile.isEmpty()) {
        return;
    }
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    // The limit is in device rows while painting uses logical ones: at a pixel ratio of 2 a band
    // is 32 rows high.
    const int band = std::max(1, static_cast<int>(kTileBandRows / ratio));
    for (int top = area.top(); top <= area.bottom(); top += band) {
        // The last band is cut to the rows that are left.
        const QRect rows(area.left(), top, area.width(), std::min(band, area.bottom() + 1 - top));
        // The pattern is counted from the client's corner, not from the repainted part, so partial
        // repaints join up. A band 64 rows down with a tile 50 high starts at row 14 of the tile.
        const QPoint offset((rows.left() - client.left()) % tile.width(),
                            (rows.top() - client.top()) % tile.height());
        painter.drawTiledPixmap(rows, m_background, offset);
    }
}

void DialogBase::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect client(0, CaptionHeight(), width(), height() - CaptionHeight());
    // Shows wherever the picture is transparent or, when centred, does not reach.
    painter.fillRect(client, QColor(0xF5, 0xF7, 0xFA));
    if (!m_background.isNull()) {
        switch (m_backgroundMode) {
            case BackgroundMode::Tile:
                DrawTiles(painter, client, event->rect());
                break;
            case BackgroundMode::Stretch:
                painter.drawPixmap(client, m_background);
                break;
            case BackgroundMode::Centre: {
                QRect target(QPoint(), m_background.deviceIndependentSize().toSize());
                target.moveCenter(client.center());
                painter.drawPixmap(target, m_background);
                break;
            }
        }
    }
    if (m_kind != Kind::TopLevel) {
        return;
    }
    painter.fillRect(CaptionRect(), kCaptionBackground);
    const QRect closeRect = CloseButtonRect();
    if (m_closePressed) {
        painter.fillRect(closeRect, QColor(0xC4, 0x2B, 0x1C));
    }
    painter.setPen(QPen(Chrome().color, 1.5));
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint c = closeRect.center();
    const int arm = std::max(4, closeRect.height() / 5);
    painter.drawLine(c + QPoint(-arm, -arm), c + QPoint(arm, arm));
    painter.drawLine(c + QPoint(-arm, arm), c + QPoint(arm, -arm));
    // Starts 8 pixels in and ends 4 before the close button, since 8 + (left - 12) = left - 4.
    const QRect textRect(8, 0, closeRect.left() - 12, CaptionHeight());
    const QString shown =
        painter.fontMetrics().elidedText(Chrome().title, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(kFrameColor);
    // Drawn last so the caption and background do not cover it. The outline of a rectangle reaches
    // one pixel beyond its size, hence the - 1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void DialogBase::hideEvent(QHideEvent* event) {
    // A move that was never finished must not keep the keyboard when the dialog comes back.
    m_keyboardMoving = false;
    m_dragging = false;
    m_closePressed = false;
    QWidget::hideEvent(event);
    // A hidden dialog gives its pixel buffer back: the program spends its day in the tray with
    // its dialogs hidden. The next showing paints the whole window afresh.
    if (m_kind == Kind::TopLevel && !event->spontaneous()) {
        // Queued so that the buffer is not resized while the hiding is still under way.
        QMetaObject::invokeMethod(this, &DialogBase::ReleasePixels, Qt::QueuedConnection);
    }
}

void DialogBase::ReleasePixels() {
    QBackingStore* store = backingStore();
    // The dialog may be visible again by the time the queued call runs, for instance when
    // SetTopMost hides and shows it in one go; its buffer is then in use and must stay.
    if (!isVisible() && store != nullptr && store->size() != QSize(1, 1)) {
        store->resize(QSize(1, 1));
    }
}

void DialogBase::mousePressEvent(QMouseEvent* event) {
    if (m_keyboardMoving) {
        // The press then goes through the normal handling below, so it can also start a drag.
        endKeyboardMove(false);  // a click puts the window down where it is
    }
    const QPoint at = event->position().toPoint();
    if (m_kind != Kind::TopLevel || !CaptionRect().contains(at)) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton) {
        ShowSystemMenu(event->globalPosition().toPoint());
    } else if (event->button() == Qt::LeftButton && CloseButtonRect().contains(at)) {
        // Pressing only arms the button; the release decides whether the dialog closes.
        m_closePressed = true;
        update(CloseButtonRect());
    } else if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The pointer's distance from the window's corner. With the window at (100, 100) and a
        // press at (130, 110) it is (30, 10), so moving the pointer to (150, 110) puts the window
        // at (120, 100).
        m_dragOffset = event->globalPosition().toPoint() - pos();
    }
    event->accept();
}

void DialogBase::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        // Uses screen coordinates, because positions relative to the window would shift as it
        // moves.
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void DialogBase::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (m_closePressed) {
        // Reset before OnClose, so the button is not left pressed whatever the handler does.
        m_closePressed = false;
        update(CloseButtonRect());
        // Letting go outside the button calls the closing off.
        if (CloseButtonRect().contains(event->position().toPoint())) {
            OnClose();
        }
        event->accept();
        return;
    }
    if (m_dragging) {
        m_dragging = false;
        // Also reached by a plain click on the caption, then with an unchanged position.
        OnCaptionReleased(pos());
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void DialogBase::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the caption neither maximises nor restores.
    if (m_kind == Kind::TopLevel && CaptionRect().contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void DialogBase::closeEvent(QCloseEvent* event) {
    // An embedded page takes Qt's normal close handling, without OnClose.
    if (m_kind != Kind::TopLevel) {
        QWidget::closeEvent(event);
        return;
    }
    // The dialog is only hidden, never destroyed, by a close request.
    event->ignore();
    OnClose();
}

}  // namespace zotp
