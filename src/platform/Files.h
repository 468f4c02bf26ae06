#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What tells one file from another however many names it has (the device and inode numbers on
// POSIX).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;

    auto operator<=>(const FileIdentity&) const = default;
};

// A file read whole, for an all-or-nothing rewrite of it.
struct FileBytes {
    enum class Status { Read, Missing, Failed };
    Status status = Status::Missing;
    std::string bytes;
    unsigned permissions = 0;  // mode bits of a file that was read
    bool writable = false;     // whether its mode bits let us write it
    FileIdentity identity;     // of a file that was read
};

// Reads a regular file whole. Missing only when nothing at all stands at the path; a directory,
// a device or an unreadable file is Failed.
FileBytes readFileBytes(const std::string& path);

// Whether replaceFile() returns only once the new content is on disk.
enum class Flush {
    ToDisk,  // survives a crash or power cut right after the call
    Later,   // the system writes it when it likes; a crash may bring back the old content
};

// Writes the bytes to a new file beside path, flushes it to disk (unless told Flush::Later) and
// renames it over path, so the path holds either its old or its new content, never a part. The
// new file gets the given permission bits, or the defaults of a new file. On failure returns
// false, the temporary file is removed and path is as it was.
bool replaceFile(const std::string& path, std::string_view bytes,
                 std::optional<unsigned> permissions, Flush flush = Flush::ToDisk);

// Creates the folder that holds path, and any missing parent, owner-only (0700). Returns false
// when it cannot be made.
bool makePrivateFolderFor(const std::string& path);

// Removes the name path (not a folder); false with errno set when it cannot, a missing name
// included.
bool removeFile(const std::string& path);

// Whether anything at all stands at path; a dangling symbolic link counts.
bool pathExists(const std::string& path);

// Whether the file at path (followed through links) lets users other than its owner read it, by
// its group or its others' mode bits; false when there is no such file.
bool othersCanRead(const std::string& path);

// Whether path names a folder (followed through links).
bool isFolder(const std::string& path);

}  // namespace platform
