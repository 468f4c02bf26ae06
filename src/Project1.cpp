#include "Unit1.h"
#include "widgets/Application.h"

int main(int argc, char* argv[]) {
    widgets::Application application(argc, argv);
    Form1 = new TForm1;
    Form1->show();
    const int result = application.exec();
    destroyMainWindow();
    return result;
}
