#include <clocale>

#include "cli/Updater.h"

int main(int argc, char* argv[]) {
    std::setlocale(LC_ALL, "");
    return cli::run(argc, argv);
}
