#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>

#include "platform/Descriptor.h"

namespace platform {

namespace {

// Reads up to size bytes into data; returns how many arrived before end of file, or -1.
ssize_t readFully(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool writeFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Root may open any file for writing, yet a file without a write bit is meant to stay as it is.
bool modeAllowsWriting(const std::string& path, const struct stat& status) {
    if (::geteuid() == 0) return (status.st_mode & 0222) != 0;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncDirectory(const std::string& path) {
    const Descriptor dir(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

FileBytes readFileBytes(const std::string& path) {
    FileBytes file;
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        file.status = errno == ENOENT ? FileBytes::Status::Missing : FileBytes::Status::Failed;
        return file;
    }
    file.status = FileBytes::Status::Failed;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return file;
    try {
        // Sized from fstat so that even a huge file is read straight into place, not regrown.
        std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
        ssize_t got = readFully(fd.get(), bytes.data(), bytes.size());
        if (got < 0) return file;
        bytes.resize(static_cast<std::size_t>(got));
        // The file may have grown since fstat.
        char more[65536];
        while ((got = readFully(fd.get(), more, sizeof more)) > 0) {
            bytes.append(more, static_cast<std::size_t>(got));
        }
        if (got < 0) return file;
        file.bytes = std::move(bytes);
    } catch (const std::bad_alloc&) {
        return file;
    }
    file.status = FileBytes::Status::Read;
    file.permissions = status.st_mode & 07777;
    file.writable = modeAllowsWriting(path, status);
    file.identity = {static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino)};
    return file;
}

bool replaceFile(const std::string& path, std::string_view bytes,
                 std::optional<unsigned> permissions, Flush flush) {
    // O_EXCL with a name of our own rather than mkstemp, so that a new file without given bits
    // gets the umask's like any other file the user creates. With given bits it starts
    // owner-only, so nobody else can open it before they are set.
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; raw < 0 && attempt < 100; ++attempt) {
        temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     permissions ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST) return false;
    }
    if (raw < 0) return false;

    Descriptor fd(raw);
    const bool written = (!permissions || ::fchmod(fd.get(), *permissions) == 0) &&
                         writeFully(fd.get(), bytes) &&
                         (flush == Flush::Later || ::fsync(fd.get()) == 0);
    if (!fd.close() || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (flush == Flush::ToDisk) syncDirectory(path);
    return true;
}

bool makePrivateFolderFor(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // Usually it is there already: one look instead of a mkdir for every part of the path.
    if (isFolder(folder.string())) return true;
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return isFolder(folder.string());
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool pathExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool othersCanRead(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace platform
