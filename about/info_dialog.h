#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace vesk {

/// The version line of the about box.
QString versionLine();
/// The warranty disclaimer of the about box: one paragraph in capitals.
QString disclaimerText();
/// The licence line of the about box: the program's licence and the chart library it uses.
QString licenceText();

/// The about box: title, author lines, version, licence, contact, picture and disclaimer. The
/// Close button or Esc closes it; a closed box is discarded, so each opening builds it anew.
class Info : public QWidget {
    Q_OBJECT
public:
    explicit Info(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label3;
    QLabel* Label8;
    QFrame* Frame1;
    QLabel* Label2;
    QLabel* Image1;
    QLabel* Label6;
    QLabel* Label4;
    QLabel* Label7;
    QLabel* Label5;
    QLabel* Label11;
    QLabel* licence;
    QPushButton* closeButton;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();

    bool m_centred = false;
};

} // namespace vesk
