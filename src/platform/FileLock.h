#pragma once

#include <chrono>
#include <string>

#include "platform/Result.h"

namespace platform {

// An exclusive lock on a lock file, held while the object lives. Only others that take the same
// lock are kept out; the file itself stays readable and writable to anyone its mode lets in.
class FileLock {
public:
    // Opens the lock file at path (made owner-only when missing; a symbolic link there is refused)
    // and takes the lock, waiting up to wait for whoever holds it to let go. An Error of kind Busy
    // when the wait ran out, System when the file cannot be opened or locked.
    static Result<FileLock> acquire(const std::string& path, std::chrono::milliseconds wait);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
};

}  // namespace platform
