// A text button drawn as an underlined link. With an address set, a click opens it through
// UrlOpener (http and https only); clicked() is emitted either way.
#pragma once

#include <QAbstractButton>
#include <QString>

namespace zotp {

class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LinkButton(QWidget* parent = nullptr);

    void SetAddress(const QString& address);
    QString Address() const { return m_address; }
    QSize sizeHint() const override;
    // Room for the underlined text; a longer text ends with an ellipsis.
    QSize TextRoom() const { return rect().adjusted(1, 0, -1, 0).size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_address;
};

}  // namespace zotp
