/*
 * Starts a private nginx for tests in a new directory under baseDir. openssl makes a trusted and
 * an untrusted test CA, a server certificate signed by each, and an htpasswd file from the
 * accounts. A configuration is then written with one HTTP and two TLS servers on free loopback
 * ports, and nginx runs in the foreground as a child. The constructor does these steps in that
 * order; on any failure it stops nginx and removes the directory before rethrowing, and the
 * destructor does the same cleanup. Child programs run through fork and exec with stdin from
 * /dev/null and their output in log files under the directory, which go into the exception
 * messages.
 */
#include "support/Nginx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kOpenssl = "/usr/bin/openssl";

// A missing file gives an empty string, so errorLog works when nginx wrote only one of its logs.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("nginx fixture: cannot write " + path.string());
}

// A port that was free a moment ago. nginx binds it a little later; start() retries when another
// process took it in between.
unsigned short freeLoopbackPort() {
    // Binding to port 0 lets the kernel pick a port; the socket is closed at once so nginx can
    // bind that port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 &&
                       ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) throw std::runtime_error("nginx fixture: cannot bind on 127.0.0.1");
    return ntohs(address.sin_port);
}

// A blocking connect on loopback; a refused connection means nginx is not listening on that port
// yet.
bool acceptsConnections(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Runs a program without a shell, so arguments pass as exact bytes (GBK passwords included).
// Returns its standard output; its standard error goes to errorLog. Throws unless it exits 0.
std::string run(const std::vector<std::string>& argv, const fs::path& errorLog) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("nginx fixture: pipe failed");
    std::vector<char*> args;
    // execv takes non-const char pointers; the strings belong to argv and outlive the exec.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    // In the child, a failed redirection exits 126 and a failed exec exits 127. Both are non-zero,
    // so the parent throws with the error log.
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(126);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    // A failed fork (pid < 0) also lands here, since the pipe then gives end of file at once. The
    // message reads argv[1], so argv needs at least two entries.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("nginx fixture: " + argv[0] + " " + argv[1] + " failed:\n" +
                                 readFile(errorLog));
    }
    return output;
}

// Extension sections for the openssl command line, so the certificates do not depend on the
// system's openssl.cnf.
constexpr const char* kOpensslConfig = R"([req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

// Double quotes keep a path with blanks as one nginx argument.
std::string quoted(const fs::path& path) { return '"' + path.string() + '"'; }

}  // namespace

// Gives tests a reason to skip instead of fail when nginx or openssl is missing.
std::optional<std::string> Nginx::unavailableReason() {
    if (::access(kBinary, X_OK) != 0) {
        return std::string(kBinary) +
               " is not installed (Debian package nginx-light; scripts/test installs it)";
    }
    if (::access(kOpenssl, X_OK) != 0) {
        return std::string(kOpenssl) + " is not installed (Debian package openssl)";
    }
    return std::nullopt;
}

Nginx::Nginx(const fs::path& baseDir, const std::vector<Account>& accounts) {
    fs::create_directories(baseDir);
    std::string pattern = (baseDir / "nginx-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the writable pattern.data() is
    // passed.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("nginx fixture: cannot create a directory under " +
                                 baseDir.string());
    }
    dir_ = pattern;
    try {
        fs::create_directories(dir_ / "temp");
        fs::create_directories(dir_ / "cadir");
        writeCertificates();
        writePasswords(accounts);
        start();
    } catch (...) {
        stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        throw;
    }
}

Nginx::~Nginx() {
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string Nginx::httpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string Nginx::httpsUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(httpsPort_) + path;
}

std::string Nginx::untrustedHttpsUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(untrustedPort_) + path;
}

fs::path Nginx::trustedCaFile() const { return dir_ / "ca.pem"; }

fs::path Nginx::emptyCaDir() const { return dir_ / "cadir"; }

void Nginx::writeCertificates() {
    const fs::path config = dir_ / "openssl.cnf";
    const fs::path log = dir_ / "openssl.log";
    writeFile(config, kOpensslConfig);
    // Self-signed without an issuer. EC keys, since an RSA key would cost more time than
    // everything else the tests do.
    const auto certificate = [&](const std::string& name, const std::string& subject,
                                 const std::string& extensions, const std::string& issuer) {
        // The extensions argument picks "ca" or "server" from the generated config. "-days 2"
        // keeps each certificate valid for the length of a test run.
        std::vector<std::string> argv{kOpenssl,
                                      "req",
                                      "-x509",
                                      "-config",
                                      config.string(),
                                      "-extensions",
                                      extensions,
                                      "-days",
                                      "2",
                                      "-subj",
                                      subject,
                                      "-newkey",
                                      "ec",
                                      "-pkeyopt",
                                      "ec_paramgen_curve:P-256",
                                      "-noenc",
                                      "-keyout",
                                      (dir_ / (name + ".key")).string(),
                                      "-out",
                                      (dir_ / (name + ".pem")).string()};
        // With an issuer, -CA and -CAkey make req -x509 sign with that issuer's key instead of
        // self-signing, so the issuer's files must already exist.
        if (!issuer.empty()) {
            argv.insert(argv.end(), {"-CA", (dir_ / (issuer + ".pem")).string(), "-CAkey",
                                     (dir_ / (issuer + ".key")).string()});
        }
        run(argv, log);
    };
    // The CAs come first because the server certificates are signed with their key files.
    certificate("ca", "/CN=Dalvane test CA", "ca", "");
    certificate("untrusted-ca", "/CN=Dalvane untrusted test CA", "ca", "");
    certificate("server", "/CN=localhost", "server", "ca");
    // Signed by untrusted-ca, not by ca.pem, so a client trusting only trustedCaFile() rejects
    // untrustedHttpsUrl().
    certificate("untrusted-server", "/CN=localhost", "server", "untrusted-ca");
}

void Nginx::writePasswords(const std::vector<Account>& accounts) {
    std::string lines;
    for (const Account& account : accounts) {
        // openssl takes the password as an argument, where a leading '-' reads as an option.
        if (account.password.starts_with('-')) {
            throw std::invalid_argument("nginx fixture: a password may not start with '-'");
        }
        // An apr1 hash that nginx's auth_basic accepts. The trailing line end from openssl is
        // stripped so each htpasswd line is exactly "user:hash"; no accounts gives an empty file.
        std::string hash =
            run({kOpenssl, "passwd", "-apr1", account.password}, dir_ / "openssl.log");
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
        lines += account.user + ":" + hash + "\n";
    }
    writeFile(dir_ / "htpasswd", lines);
}

void Nginx::writeConfiguration() {
    // The update answers after the access phase: a "return" in the location itself would run in
    // the rewrite phase, before auth_basic, and let every request through.
    const std::string pages =
        "        location = /dyndns/update {\n"
        "            auth_basic \"dyndns\";\n"
        "            auth_basic_user_file " +
        quoted(dir_ / "htpasswd") +
        ";\n"
        "            try_files /nonexistent @good;\n"
        "        }\n"
        "        location @good { return 200 \"good $arg_myip\"; }\n"
        "        location = /dyndns/getip { return 200 $remote_addr; }\n";
    const auto tlsServer = [&](unsigned short port, const std::string& certificate) {
        return "    server {\n        listen 127.0.0.1:" + std::to_string(port) + " ssl;\n" +
               "        ssl_certificate " + quoted(dir_ / (certificate + ".pem")) + ";\n" +
               "        ssl_certificate_key " + quoted(dir_ / (certificate + ".key")) + ";\n" +
               pages + "    }\n";
    };
    const fs::path temp = dir_ / "temp";
    std::string config;
    // nginx would otherwise switch to "nobody", who cannot read this directory.
    if (::geteuid() == 0) config += "user root;\n";
    // No daemon and no master process keep nginx as a single foreground process, so pid_ is nginx
    // itself and SIGTERM stops it.
    config += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    config += "pid " + quoted(dir_ / "nginx.pid") + ";\n";
    config += "error_log " + quoted(dir_ / "error.log") + " info;\n";
    config += "events { worker_connections 64; }\n";
    config += "http {\n";
    config += "    access_log " + quoted(dir_ / "access.log") + ";\n";
    // All temp paths point into the private directory, so nginx writes nothing outside it.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        config += "    " + std::string(kind) + "_temp_path " + quoted(temp / kind) + ";\n";
    }
    config += "    default_type text/plain;\n";
    config += "    server {\n        listen 127.0.0.1:" + std::to_string(httpPort_) + ";\n" +
              pages + "    }\n";
    config += tlsServer(httpsPort_, "server");
    config += tlsServer(untrustedPort_, "untrusted-server");
    config += "}\n";
    writeFile(dir_ / "nginx.conf", config);
}

void Nginx::start() {
    // Duplicate ports count as an attempt but never throw. A failed start is retried only when the
    // log shows "Address already in use", and at most three launches are made.
    for (int attempt = 0;; ++attempt) {
        httpPort_ = freeLoopbackPort();
        httpsPort_ = freeLoopbackPort();
        untrustedPort_ = freeLoopbackPort();
        if (httpPort_ == httpsPort_ || httpsPort_ == untrustedPort_ ||
            httpPort_ == untrustedPort_) {
            continue;
        }
        // Rewritten on each attempt because the ports change.
        writeConfiguration();

        const std::string prefix = dir_.string() + "/";
        const std::string config = (dir_ / "nginx.conf").string();
        const std::string logFile = (dir_ / "error.log").string();
        const std::string output = (dir_ / "output.log").string();
        // The parent pid is taken before fork. If the parent has already died before prctl takes
        // effect, no death signal will come, so the child exits.
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("nginx fixture: fork failed");
        if (pid_ == 0) {
            // Dies with the test, even when the test crashes before it can stop nginx.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(out, 2) < 0) {
                ::_exit(126);
            }
            ::execl(kBinary, "nginx", "-p", prefix.c_str(), "-e", logFile.c_str(), "-c",
                    config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        try {
            waitUntilListening();
            return;
        } catch (const std::runtime_error&) {
            // nginx is stopped before its logs are read or the start retried.
            stop();
            if (attempt >= 2 || errorLog().find("Address already in use") == std::string::npos) {
                throw;
            }
        }
    }
}

// Checks every 20 ms for up to 10 seconds. waitpid with WNOHANG catches nginx exiting early, such
// as on a bind failure; pid_ is cleared then because the child is already reaped, so stop()
// signals nothing.
void Nginx::waitUntilListening() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx did not start:\n" + errorLog());
        }
        if (acceptsConnections(httpPort_) && acceptsConnections(httpsPort_) &&
            acceptsConnections(untrustedPort_)) {
            return;
        }
        if (Clock::now() > deadline) {
            throw std::runtime_error("nginx does not accept connections:\n" + errorLog());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Nginx::stop() {
    // The pid_ guard makes stop() safe to call repeatedly: from start's retry, from the
    // constructor's catch and from the destructor.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // waitpid returns the pid once reaped, or -1 on error; either ends the loop. After 5 seconds,
    // SIGKILL and a blocking wait follow.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::string Nginx::errorLog() const {
    // output.log holds what nginx printed to stdout and stderr, and error.log what it logged
    // itself.
    return readFile(dir_ / "output.log") + readFile(dir_ / "error.log");
}

}  // namespace testsupport
