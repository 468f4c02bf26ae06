#include "client/Service.h"

namespace client {

HttpOptions updateClientOptions() {
    HttpOptions o;
    o.userAgent = "DalvaneDDNS/1.0 support@dalvane.example";
    o.basicAuthentication = true;
    return o;
}

HttpOptions lookupClientOptions() {
    HttpOptions o;
    o.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    o.basicAuthentication = false;
    return o;
}

}  // namespace client
