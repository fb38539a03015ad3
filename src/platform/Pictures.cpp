#include "platform/Pictures.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitZotpResources() {
    Q_INIT_RESOURCE(zotp_res);
}

namespace zotp {

void Pictures::Init() {
    static const bool done = [] {
        InitZotpResources();
        return true;
    }();
    (void)done;
}

namespace {

// The picture drawn over a transparent pixmap of `pixels`; only the transparent pixmap when
// the picture cannot be read.
QPixmap DrawSvg(QSvgRenderer& renderer, QSize pixels) {
    QPixmap pixmap(pixels);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    return pixmap;
}

}  // namespace

QPixmap Pictures::Render(const QString& path, QSize size) {
    Init();
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) {
            return {};
        }
        const QSize logical = size.isEmpty() ? renderer.defaultSize() : size;
        QPixmap pixmap = DrawSvg(renderer, logical * ratio);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }
    QPixmap pixmap(path);
    if (pixmap.isNull() || size.isEmpty()) {
        return pixmap;
    }
    QPixmap scaled = pixmap.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QPixmap Pictures::RenderFitted(const QString& path, QSize box) {
    Init();
    QSize natural;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        natural = QSvgRenderer(path).defaultSize();
    } else {
        natural = QImageReader(path).size();
    }
    if (natural.isEmpty() || box.isEmpty()) {
        return {};
    }
    if (natural.width() > box.width() || natural.height() > box.height()) {
        natural = natural.scaled(box, Qt::KeepAspectRatio);
    }
    return Render(path, natural.expandedTo(QSize(1, 1)));
}

namespace {

// Draws one of our SVG pictures at whatever size an icon is asked for, through the same
// renderer as the dialogs' pictures. Qt's own SVG icon support would first look for, read and
// load a plugin for it, on the way of the tray icon to the tray.
class PictureIconEngine : public QIconEngine {
public:
    explicit PictureIconEngine(const QString& path) : m_path(path) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        if (size.isEmpty()) {
            return {};
        }
        const QString key = QStringLiteral("%1x%2/%3")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(static_cast<int>(mode));
        if (const auto found = m_drawn.constFind(key); found != m_drawn.cend()) {
            return *found;
        }
        QSvgRenderer renderer(m_path);
        QPixmap drawn = DrawSvg(renderer, size);
        if (mode == QIcon::Disabled && qApp != nullptr) {
            QStyleOption option;
            option.palette = QApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        }
        m_drawn.insert(key, drawn);
        return drawn;
    }

    QIconEngine* clone() const override { return new PictureIconEngine(*this); }
    QString key() const override { return QStringLiteral("zotp-picture"); }

private:
    QString m_path;
    QHash<QString, QPixmap> m_drawn;
};

}  // namespace

QIcon Pictures::Icon(const QString& path) {
    Init();
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        return QIcon(new PictureIconEngine(path));
    }
    return QIcon(path);
}

QIcon Pictures::AppIcon() {
    static const QIcon icon = Icon(QString::fromLatin1(kAppIcon));
    return icon;
}

QList<QPixmap> Pictures::SplitStrip(const QPixmap& strip, int frameWidth) {
    QList<QPixmap> frames;
    if (strip.isNull() || frameWidth <= 0) {
        return frames;
    }
    // The width is in logical pixels; the strip may be rendered for a denser screen.
    const qreal ratio = strip.devicePixelRatio();
    const int step = static_cast<int>(frameWidth * ratio);
    for (int x = 0; x + step <= strip.width(); x += step) {
        QPixmap frame = strip.copy(x, 0, step, strip.height());
        frame.setDevicePixelRatio(ratio);
        frames.append(frame);
    }
    return frames;
}

}  // namespace zotp
