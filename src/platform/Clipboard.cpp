#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zotp {

bool Clipboard::SetText(const QString& text) {
    if (qGuiApp == nullptr) {
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return false;
    }
    clipboard->setText(text, QClipboard::Clipboard);
    // The platform may refuse the data; only what can be read back counts as copied.
    return clipboard->text(QClipboard::Clipboard) == text;
}

bool Clipboard::SetText(const std::u16string& text) {
    return SetText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

QString Clipboard::Text() {
    if (qGuiApp == nullptr || QGuiApplication::clipboard() == nullptr) {
        return {};
    }
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

}  // namespace zotp
