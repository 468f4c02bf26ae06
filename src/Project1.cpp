#include <iostream>

#include "Unit1.h"
#include "widgets/Application.h"
#include "widgets/CommandLine.h"

int main(int argc, char* argv[]) {
    // Before the application object, which cannot be made without a display.
    if (const auto status = widgets::CommandLine::answer(argc, argv, std::cout)) {
        return *status;
    }
    widgets::Application application(argc, argv);
    if (const auto status = widgets::CommandLine::rejectLeftovers(argc, argv, std::cerr)) {
        return *status;
    }
    Form1 = new TForm1;
    Form1->show();
    const int result = application.exec();
    destroyMainWindow();
    return result;
}
