// Loading the libraries the programs open only when they need them.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/SharedLibrary.h"

namespace {

// Messages are checked by substring because the loader's own text after the parenthesis differs
// between systems.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each library must load and report exactly the name it was opened with. Calling the looked-up
// strlen on "four" and getting 4 shows the symbol address is callable as the function itself, not
// merely non-null.
TEST(SharedLibrary, ARealLibraryLoadsAndItsFunctionsWork) {
    // libcrypt is what the account hash loads; strlen shows the address is the function itself.
    for (const char* name : {"libc.so.6", "libcrypt.so.1"}) {
        const auto library = platform::SharedLibrary::open(name);
        ASSERT_TRUE(library) << library.error().message;
        EXPECT_EQ(library.value().name(), name);
    }
    const auto libc = platform::SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc);
    const auto strlen = libc.value().symbol("strlen");
    ASSERT_TRUE(strlen && strlen.value()) << (strlen ? "null" : strlen.error().message);
    EXPECT_EQ(reinterpret_cast<std::size_t (*)(const char*)>(strlen.value())("four"), 4u);
    EXPECT_TRUE(platform::SharedLibrary::open("libcrypt.so.1").value().symbol("crypt_r"));
}

// A bare name fails with a message that says the system's library directories were searched, while
// a path fails with a message naming only the path. Both are System errors. A missing symbol's
// message names both the library and the symbol.
TEST(SharedLibrary, WhatIsMissingIsNamed) {
    const struct {
        const char* name;
        const char* said;
    } libraries[] = {
        {"libdalvane-none.so.9",
         "cannot load libdalvane-none.so.9 from the system's library "
         "directories (libdalvane-none.so.9: "},
        {"/nonexistent/libdalvane.so", "cannot load /nonexistent/libdalvane.so (/nonexistent/"},
    };
    for (const auto& c : libraries) {
        const auto library = platform::SharedLibrary::open(c.name);
        ASSERT_FALSE(library) << c.name;
        EXPECT_EQ(library.error().kind, platform::Error::Kind::System);
        EXPECT_TRUE(contains(library.error().message, c.said)) << library.error().message;
    }

    const auto symbol = platform::SharedLibrary::open("libc.so.6").value().symbol("dalvane_none");
    ASSERT_FALSE(symbol);
    EXPECT_TRUE(contains(symbol.error().message, "libc.so.6 has no dalvane_none ("))
        << symbol.error().message;
}

}  // namespace
