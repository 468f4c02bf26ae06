// The reference for start-up time and memory: the least a Qt Widgets program does to put one
// empty window, of the main window's size, on screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(335, 239);
    window.show();
    return application.exec();
}
