/*
 * Reads and writes the application's clipboard and confirms each write by reading the text back.
 * Every call first checks that there is an application and a clipboard, and without them reports
 * failure or returns something empty. Clearing goes through the comparison in Holds, so newer
 * content is left alone.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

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
    // The length is passed along, so a zero character inside the text does not cut it short.
    return SetText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

bool Clipboard::SetSecretText(const QString& text) {
    if (qGuiApp == nullptr || QGuiApplication::clipboard() == nullptr) {
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of the data object, so it must not be deleted or used here
    // afterwards.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == text;
}

void Clipboard::ClearIfHolds(const QString& text) {
    if (Holds(text)) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    }
}

bool Clipboard::Holds(const QString& text) {
    // A clipboard without text reads as an empty string and would otherwise match an empty text.
    if (qGuiApp == nullptr || QGuiApplication::clipboard() == nullptr || text.isEmpty()) {
        return false;
    }
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard) == text;
}

QByteArray Clipboard::Data(const QString& mimeType) {
    if (qGuiApp == nullptr || QGuiApplication::clipboard() == nullptr) {
        return {};
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data != nullptr ? data->data(mimeType) : QByteArray();
}

QString Clipboard::Text() {
    if (qGuiApp == nullptr || QGuiApplication::clipboard() == nullptr) {
        return {};
    }
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

}  // namespace zotp
