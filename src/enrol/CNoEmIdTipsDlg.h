// The content of the pop-up that opens when the user says there is no employee number:
// a warning picture, a title and the note about such registrations.
#pragma once

#include <QWidget>

class QLabel;

namespace zotp {

class CNoEmIdTipsDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 132 };
    // Width and height in dialog units.
    static constexpr int kWidthDlu = 271;
    static constexpr int kHeightDlu = 133;

    explicit CNoEmIdTipsDlg(QWidget* parent = nullptr);

    QString Title() const;
    QString Warning() const;

private:
    QLabel* m_picture = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_title = nullptr;
};

}  // namespace zotp
