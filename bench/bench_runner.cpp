// The measuring half of scripts/bench. Each mode prints tab-separated records
//   MEASURE <tab> SUBJECT <tab> RUNS <tab> MEDIAN <tab> UNIT
// which the script turns into its table.
//
//   bench_runner freeport
//   bench_runner user-agent
//   bench_runner hold-port listen|bound
//   bench_runner startup RUNS @NAME [VAR=VALUE...] PROGRAM [ARGS...] @NAME ... ...
//   bench_runner processes RUNS SET @NAME [VAR=VALUE...] PROGRAM [ARGS...] @NAME ... ...
//   bench_runner throughput ENDPOINT COUNT ROUNDS HOSTNAME USER PASSWORD ADDRESS
//
// Cases of one invocation run in rounds, each case once per round, so drift in the machine's load
// falls on all of them alike. Each round has its own order (shuffled, with a fixed seed), so no
// case always runs right after the same one: a large process leaves the next one colder caches,
// and a fixed order would charge that to one case alone. The measures of processes are named after SET, as
// "SET: wall time", "SET: CPU time" and "SET: peak RSS". VAR=VALUE words before a case's program
// set its environment, as env(1) would, without measuring env(1) itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/Base64.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"
#include "client/Url.h"

namespace {

using Clock = std::chrono::steady_clock;

// A program under measurement waits at most this long to report its window shown.
constexpr int kShownTimeoutMs = 120000;

struct Case {
    std::string name;
    std::vector<std::string> environment;
    std::vector<std::string> argv;
};

bool isAssignment(const std::string& word) {
    const std::size_t equals = word.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    return std::all_of(word.begin(), word.begin() + std::ptrdiff_t(equals), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
    });
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void record(const std::string& measure, const std::string& subject, std::size_t runs, double value,
            const std::string& unit) {
    std::printf("%s\t%s\t%zu\t%.3f\t%s\n", measure.c_str(), subject.c_str(), runs, value,
                unit.c_str());
    std::fflush(stdout);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Case> parseCases(int argc, char* argv[], int first) {
    std::vector<Case> cases;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '@') {
            cases.push_back({arg.substr(1), {}, {}});
        } else if (cases.empty()) {
            throw std::runtime_error("a case must start with @NAME, not " + arg);
        } else if (cases.back().argv.empty() && isAssignment(arg)) {
            cases.back().environment.push_back(arg);
        } else {
            cases.back().argv.push_back(arg);
        }
    }
    for (const Case& c : cases) {
        if (c.argv.empty()) throw std::runtime_error("case " + c.name + " has no program");
    }
    if (cases.empty()) throw std::runtime_error("no cases given");
    return cases;
}

std::size_t parseCount(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value <= 0) throw std::runtime_error(std::string("not a positive count: ") + text);
    return std::size_t(value);
}

// Starts the case's program with its output in logPath. With shownFd >= 0 the program inherits
// that descriptor as fd 3 and learns its number from SHOWN_PROBE_FD.
pid_t spawn(const Case& c, int shownFd, const std::string& logPath) {
    std::vector<char*> args;
    for (const std::string& a : c.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (devNull < 0 || log < 0) ::_exit(126);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        if (shownFd >= 0) {
            if (shownFd == 3) {
                ::fcntl(3, F_SETFD, 0);
            } else {
                ::dup2(shownFd, 3);
            }
            ::setenv("SHOWN_PROBE_FD", "3", 1);
        }
        for (const std::string& assignment : c.environment) {
            const std::size_t equals = assignment.find('=');
            ::setenv(assignment.substr(0, equals).c_str(), assignment.c_str() + equals + 1, 1);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

std::string logPathFor(const Case& c) {
    std::string safe;
    for (char ch : c.name) safe += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    const char* dir = std::getenv("BENCH_LOG_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + safe + ".log";
}

// Peak resident set so far, from the kernel's high-water mark, in KiB.
double peakRssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
    }
    throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
}

struct StartSample {
    double millis;
    double rssKiB;
};

StartSample startUntilShown(const Case& c) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string log = logPathFor(c);

    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(c, fds[1], log);
    ::close(fds[1]);

    pollfd wait{fds[0], POLLIN, 0};
    char line[16] = {};
    const bool shown = ::poll(&wait, 1, kShownTimeoutMs) == 1 &&
                       ::read(fds[0], line, sizeof line - 1) > 0 &&
                       std::strncmp(line, "shown", 5) == 0;
    const double millis = millisSince(start);
    const double rss = shown ? peakRssKiB(pid) : 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    if (!shown) {
        throw std::runtime_error(c.name + ": no window reported shown; output:\n" + readFile(log));
    }
    return {millis, rss};
}

struct ProcessSample {
    double wallMillis;
    double cpuMillis;
    double rssKiB;
};

ProcessSample runToEnd(const Case& c) {
    const std::string log = logPathFor(c);
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(c, -1, log);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = millisSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(c.name + ": failed (status " + std::to_string(status) +
                                 "); output:\n" + readFile(log));
    }
    auto millis = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {wall, millis(usage.ru_utime) + millis(usage.ru_stime), double(usage.ru_maxrss)};
}

template <typename Sample, typename Measure>
std::vector<std::vector<Sample>> alternate(const std::vector<Case>& cases, std::size_t runs,
                                           Measure measure) {
    std::vector<std::vector<Sample>> samples(cases.size());
    std::vector<std::size_t> order(cases.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A fixed seed: a rerun repeats the order.
    std::mt19937 shuffler(20261213);
    for (std::size_t round = 0; round < runs; ++round) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (const std::size_t i : order) samples[i].push_back(measure(cases[i]));
    }
    return samples;
}

int startupMode(std::size_t runs, const std::vector<Case>& cases) {
    const auto samples = alternate<StartSample>(cases, runs, startUntilShown);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<double> millis, rss;
        for (const StartSample& s : samples[i]) {
            millis.push_back(s.millis);
            rss.push_back(s.rssKiB / 1024);
        }
        record("start-up", cases[i].name, runs, median(millis), "ms");
        record("peak RSS at shown", cases[i].name, runs, median(rss), "MiB");
    }
    return 0;
}

int processesMode(std::size_t runs, const std::string& set, const std::vector<Case>& cases) {
    const auto samples = alternate<ProcessSample>(cases, runs, runToEnd);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<double> wall, cpu, rss;
        for (const ProcessSample& s : samples[i]) {
            wall.push_back(s.wallMillis);
            cpu.push_back(s.cpuMillis);
            rss.push_back(s.rssKiB / 1024);
        }
        record(set + ": wall time", cases[i].name, runs, median(wall), "ms");
        record(set + ": CPU time", cases[i].name, runs, median(cpu), "ms");
        record(set + ": peak RSS", cases[i].name, runs, median(rss), "MiB");
    }
    return 0;
}

int openLoopbackSocket(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port == 0) {
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("bind failed");
        }
    } else if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("connect failed");
    }
    return fd;
}

unsigned short localPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// The floor under one update: the same request bytes over a fresh loopback connection, read up
// to the end of the reply's body, then closed, with nothing else around it.
class RawExchange {
public:
    RawExchange(const client::Url& url, std::string request)
        : port_(url.port), request_(std::move(request)) {}

    void once() {
        const int fd = openLoopbackSocket(port_);
        std::size_t sent = 0;
        while (sent < request_.size()) {
            const ssize_t n = ::write(fd, request_.data() + sent, request_.size() - sent);
            if (n <= 0) throw std::runtime_error("raw write failed");
            sent += std::size_t(n);
        }
        std::string reply;
        std::size_t wanted = std::string::npos;
        char buffer[4096];
        while (wanted == std::string::npos || reply.size() < wanted) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, std::size_t(n));
            const std::size_t headerEnd = reply.find("\r\n\r\n");
            if (wanted == std::string::npos && headerEnd != std::string::npos) {
                const std::size_t field = reply.find("Content-Length: ");
                if (field == std::string::npos || field > headerEnd) {
                    throw std::runtime_error("raw reply without Content-Length");
                }
                wanted = headerEnd + 4 + std::strtoul(reply.c_str() + field + 16, nullptr, 10);
            }
        }
        ::close(fd);
        if (reply.rfind("HTTP/1.1 200", 0) != 0 || reply.find("good") == std::string::npos) {
            throw std::runtime_error("raw exchange got an unexpected reply: " + reply);
        }
    }

private:
    unsigned short port_;
    std::string request_;
};

int throughputMode(char* argv[]) {
    const std::string endpoint = argv[2];
    const std::size_t count = parseCount(argv[3]);
    const std::size_t rounds = parseCount(argv[4]);
    const std::size_t perRound = count / rounds;
    const client::UpdateRequest request{endpoint, argv[5], argv[6], argv[7], argv[8]};

    const client::HttpOptions options = client::updateClientOptions();
    const auto url = client::parseUrl(
        client::buildUpdateUrl(endpoint, request.hostName, client::trimControl(request.address)));
    if (!url || url->resolverHost() != "127.0.0.1") {
        throw std::runtime_error("the endpoint must be an http URL on 127.0.0.1");
    }
    RawExchange raw(
        *url, "GET " + url->target() + " HTTP/1.1\r\nContent-Type: " + options.contentType +
                  "\r\nHost: " + url->hostHeader() + "\r\nAccept: " + options.accept +
                  "\r\nUser-Agent: " + options.userAgent + "\r\nAuthorization: Basic " +
                  client::base64Encode(request.userName + ":" + request.password) + "\r\n\r\n");

    client::HttpClient http(options);
    std::vector<double> clientPerRequest, rawPerRequest;
    double clientTotal = 0, rawTotal = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < perRound; ++i) {
            if (client::sendUpdate(http, request).kind != client::UpdateOutcome::Kind::Good) {
                throw std::runtime_error("an update did not succeed");
            }
        }
        const double clientMillis = millisSince(start);

        start = Clock::now();
        for (std::size_t i = 0; i < perRound; ++i) raw.once();
        const double rawMillis = millisSince(start);

        clientTotal += clientMillis;
        rawTotal += rawMillis;
        clientPerRequest.push_back(clientMillis / double(perRound));
        rawPerRequest.push_back(rawMillis / double(perRound));
    }
    const std::size_t done = perRound * rounds;
    record("time per request", "update through one client", rounds, median(clientPerRequest), "ms");
    record("time per request", "raw socket round trip", rounds, median(rawPerRequest), "ms");
    record("requests per second", "update through one client", 1, done * 1000.0 / clientTotal,
           "req/s");
    record("requests per second", "raw socket round trip", 1, done * 1000.0 / rawTotal, "req/s");
    return 0;
}

// Keeps a loopback port taken until killed: "listen" accepts connections into the backlog and
// never answers them; "bound" is bound but not listening, so connecting to it is refused.
int holdPortMode(const std::string& how) {
    const int fd = openLoopbackSocket(0);
    if (how == "listen") {
        if (::listen(fd, 128) != 0) throw std::runtime_error("listen failed");
    } else if (how != "bound") {
        throw std::runtime_error("hold-port takes listen or bound");
    }
    std::printf("%u\n", localPort(fd));
    std::fflush(stdout);
    for (;;) ::pause();
}

int freePortMode() {
    const int fd = openLoopbackSocket(0);
    std::printf("%u\n", localPort(fd));
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "freeport" && argc == 2) return freePortMode();
        if (mode == "user-agent" && argc == 2) {
            std::printf("%s\n", client::updateClientOptions().userAgent.c_str());
            return 0;
        }
        if (mode == "hold-port" && argc == 3) return holdPortMode(argv[2]);
        if (mode == "startup" && argc > 3)
            return startupMode(parseCount(argv[2]), parseCases(argc, argv, 3));
        if (mode == "processes" && argc > 4)
            return processesMode(parseCount(argv[2]), argv[3], parseCases(argc, argv, 4));
        if (mode == "throughput" && argc == 9) return throughputMode(argv);
        std::cerr << "usage: see the top of bench/bench_runner.cpp\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "bench_runner: " << e.what() << '\n';
        return 1;
    }
}
