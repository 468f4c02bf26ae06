#pragma once

#include <string>

namespace testsupport {

// A loopback port on which nothing listens, for "connection refused". The port stays bound (but
// not listening) while the object lives, so no other test can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    unsigned short port() const;
    // "http://127.0.0.1:<port>" followed by the path and query.
    std::string url(const std::string& pathAndQuery) const;

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

}  // namespace testsupport
