// One update as the window sends it, as a whole process: the update client's settings, then the
// request and its evaluation.
//
//   update_once ENDPOINT HOSTNAME USER PASSWORD ADDRESS
//
// Exits 0 when the service answered "good", 1 for any other outcome, 2 on bad usage.
#include <cstdio>

#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"

int main(int argc, char* argv[]) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ENDPOINT HOSTNAME USER PASSWORD ADDRESS\n", argv[0]);
        return 2;
    }
    client::HttpClient http(client::updateClientOptions());
    const client::UpdateOutcome outcome =
        client::sendUpdate(http, {argv[1], argv[2], argv[3], argv[4], argv[5]});
    return outcome.kind == client::UpdateOutcome::Kind::Good ? 0 : 1;
}
