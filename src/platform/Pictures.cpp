#include "platform/Pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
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

QPixmap Pictures::Render(const QString& path, QSize size) {
    Init();
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) {
            return {};
        }
        const QSize logical = size.isEmpty() ? renderer.defaultSize() : size;
        QPixmap pixmap(logical * ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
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

QIcon Pictures::Icon(const QString& path) {
    Init();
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
