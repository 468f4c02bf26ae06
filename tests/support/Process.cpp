/*
 * Runs a program as a child with a merged environment, feeds it the input and gathers its two
 * output streams in one poll loop, then reaps it for its exit status. Pipe owns both ends of a
 * close-on-exec pipe and sets each end to -1 once it is closed, so the parent can close ends early
 * and the destructor never closes one twice. The loop ends when both output pipes have reached end
 * of file, or when the deadline passes and the child is killed.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // With O_CLOEXEC the ends vanish from the child at execve, except the copies dup2 puts on
        // 0, 1 and 2, so the child never holds a write end that would keep the parent from seeing
        // end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         const std::string& input, std::chrono::seconds limit) {
    std::vector<std::string> envStrings;
    // Keeps each inherited variable unless the caller gives the same name; for example PATH is
    // dropped here when environment holds PATH, and the caller's value is appended below.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!environment.count(name)) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // Copies argv so execve gets non-const pointers; argp and envp point into these strings and
    // stay valid only while the vectors live.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    Pipe in, out, err;
    // Everything execve needs is built before fork, so the child only calls dup2, execve and
    // _exit.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in.read, STDIN_FILENO);
        ::dup2(out.write, STDOUT_FILENO);
        ::dup2(err.write, STDERR_FILENO);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    // The parent closes the child's ends; its own write ends would otherwise keep the output pipes
    // from ever reporting end of file.
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    ::signal(SIGPIPE, SIG_IGN);

    ProcessResult result;
    std::size_t written = 0;
    // With no input, stdin is closed at once so the child reads end of file instead of waiting.
    if (input.empty()) in.closeWrite();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    while (out.read >= 0 || err.read >= 0) {
        pollfd fds[3];
        int n = 0;
        auto add = [&](int fd, short events) {
            if (fd >= 0) fds[n++] = {fd, events, 0};
        };
        add(out.read, POLLIN);
        add(err.read, POLLIN);
        add(in.write, POLLOUT);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is recomputed each round, so limit bounds the whole run, not each poll; at
        // zero the child is killed and the output gathered so far is kept.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // EINTR just starts another round; any other poll failure leaves the loop, and waitpid
        // below then waits for the child.
        if (::poll(fds, nfds_t(n), int(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in.write) {
                const ssize_t w = ::write(in.write, input.data() + written, input.size() - written);
                if (w > 0) written += std::size_t(w);
                // A write error or the last byte closes stdin, which tells the child its input is
                // over.
                if (w < 0 || written == input.size()) in.closeWrite();
                continue;
            }
            char buffer[4096];
            const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            // End of file or a read error closes that pipe, which drops it from the next poll set.
            if (r <= 0) {
                (fds[i].fd == out.read ? out : err).closeRead();
            } else {
                (fds[i].fd == out.read ? result.out : result.err).append(buffer, std::size_t(r));
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A kill or a signal gives -1; a child that calls exit(3) gives 3, and one whose execve failed
    // gives 127.
    result.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testsupport
