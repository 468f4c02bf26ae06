#pragma once

#include <string>
#include <utility>

#include "platform/Result.h"

namespace platform {

// A shared library loaded at run time. A library once loaded stays for the rest of the process:
// pointers taken from it may be called at any time, and libraries with global state (GnuTLS
// among them) are not made to be unloaded.
class SharedLibrary {
public:
    // The library by file name, searched where the system keeps its libraries (a name with a
    // separator is a path). Its symbols are bound at once and kept to itself. The Error names the
    // library and why it could not be loaded.
    static Result<SharedLibrary> open(const std::string& name);

    // The address of the function or variable called symbol; the Error names the library and the
    // symbol.
    Result<void*> symbol(const std::string& symbol) const;

    const std::string& name() const { return name_; }

private:
    SharedLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}

    std::string name_;
    void* handle_ = nullptr;
};

}  // namespace platform
