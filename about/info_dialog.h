#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;

namespace vesk {

/// The version line of the about box.
QString versionLine();
/// The warranty disclaimer of the about box: one paragraph in capitals.
QString disclaimerText();

/// The about box: title, author lines, version, contact, picture and disclaimer. A closed box
/// is discarded, so each opening builds it anew.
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();

    bool m_centred = false;
};

} // namespace vesk
