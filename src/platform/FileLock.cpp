#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace platform {

namespace {

std::string waitText(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " seconds";
    return std::to_string(wait.count()) + " milliseconds";
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Error{Error::Kind::System, "cannot open " + path + ": " + std::strerror(errno)};
    FileLock lock(fd);
    // flock() cannot wait for a limited time, so a busy lock is tried again until the limit; the
    // pause is short next to a run that holds it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return Error{Error::Kind::System, "cannot lock " + path + ": " + std::strerror(errno)};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error{Error::Kind::Busy,
                         "another process has held " + path + " for over " + waitText(wait)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

// Closing the file lets go of the lock.
FileLock::~FileLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace platform
