#include "Unit1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Dalvane动态域名更新器V1.0"));
    resize(335, 239);
}
