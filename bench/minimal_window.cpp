// The reference for start-up time and memory: the least a Qt Widgets program does to put one
// empty window, of the main window's size, on screen. With --text the window also shows one line
// of Chinese text, which is the least a program that shows such text pays for its fonts.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(335, 239);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto* label = new QLabel(QStringLiteral("状态：获取本机外网地址失败！"), &window);
        label->move(24, 16);
    }
    window.show();
    return application.exec();
}
