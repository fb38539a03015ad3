// A push button with a picture drawn from an SVG (or any image) beside or above its text.
#pragma once

#include <QPushButton>
#include <QSize>
#include <QString>

namespace zotp {

class SvgButton : public QPushButton {
    Q_OBJECT
public:
    enum class ImagePlace { Left, Above };

    explicit SvgButton(QWidget* parent = nullptr);

    // Renders `path` (a resource or file, SVG or bitmap) at `size` logical pixels. False when
    // the picture cannot be read; the button then has no picture.
    bool SetImage(const QString& path, QSize size, ImagePlace place = ImagePlace::Left);
    bool HasImage() const { return !m_image.isNull(); }
    ImagePlace Place() const { return m_place; }
    QSize sizeHint() const override;
    // Room for the text inside the button, beside or below the picture.
    QSize TextRoom() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    QSize m_imageSize;
    ImagePlace m_place = ImagePlace::Left;
};

}  // namespace zotp
