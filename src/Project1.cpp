#include <cstdio>

#include "Unit1.h"
#include "widgets/Application.h"
#include "widgets/CommandLine.h"

namespace {

// C's streams rather than std::cout: <iostream> sets up the standard streams and the C++ locale
// at every start, a cost the window's first show paid in memory for the few runs that print.
int print(std::FILE* stream, const widgets::CommandLine::Reply& reply) {
    std::fwrite(reply.text.data(), 1, reply.text.size(), stream);
    std::fflush(stream);
    return reply.status;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before the application object, which cannot be made without a display.
    if (const auto reply = widgets::CommandLine::answer(argc, argv)) {
        return print(stdout, *reply);
    }
    widgets::Application application(argc, argv);
    if (const auto reply = widgets::CommandLine::rejectLeftovers(argc, argv)) {
        return print(stderr, *reply);
    }
    Form1 = new TForm1;
    Form1->show();
    const int result = application.exec();
    destroyMainWindow();
    return result;
}
