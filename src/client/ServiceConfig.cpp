#include "client/ServiceConfig.h"

#include "client/UpdateFlow.h"

namespace client {

std::string updateRequestUrl(const ServiceConfig& service, std::string_view hostName,
                             const std::optional<std::string>& ipv4,
                             const std::optional<std::string>& ipv6) {
    std::string myip;
    std::string myipv6;
    if (ipv4 && ipv6) {
        if (service.ipv6Style == Ipv6Style::MyIpv6) {
            myip = *ipv4;
            myipv6 = *ipv6;
        } else {
            myip = *ipv4 + ',' + *ipv6;
        }
    } else if (ipv4) {
        myip = *ipv4;
    } else if (ipv6) {
        myip = *ipv6;
    }
    if (service.queryForm == QueryForm::Dyndns2) {
        std::string url = service.updateUrl + "?hostname=" + percentEncode(hostName);
        if (!myip.empty()) url += "&myip=" + percentEncode(myip);
        if (!myipv6.empty()) url += "&myipv6=" + percentEncode(myipv6);
        return url;
    }
    std::string url = buildUpdateUrl(service.updateUrl, hostName, myip);
    if (!myipv6.empty()) {
        const std::size_t end = url.find("&wildcard=");
        url.insert(end, "&myipv6=" + percentEncode(myipv6));
    }
    return url;
}

}  // namespace client
