// One update as the window performs it, as a whole process: the update client's settings, the
// field checks of the update button, then the request and its evaluation.
//
//   update_once ENDPOINT HOSTNAME USER PASSWORD ADDRESS
//
// Exits 0 when the outcome is the success message, 1 for any other outcome, 2 on bad usage.
#include <cstdio>

#include "BenchWindow.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"

int main(int argc, char* argv[]) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ENDPOINT HOSTNAME USER PASSWORD ADDRESS\n", argv[0]);
        return 2;
    }
    BenchWindow window(argv[2], argv[3], argv[4], argv[5]);
    if (!client::checkUpdateFields(window)) {
        return 1;
    }
    client::HttpClient http(client::updateClientOptions());
    client::updateIP(window, http, argv[1]);
    return window.succeeded() ? 0 : 1;
}
