// The subject hash under which certificate folders index their files must be OpenSSL's, or the
// folder lookup never finds a certificate. OpenSSL itself is the reference here.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/NameHash.h"

namespace {

// Returns the raw 20-byte digest as a string. It is passed to subjectHashName as its hash
// function, so the code under test takes its hashing from the caller.
std::string sha1(std::string_view bytes) {
    std::string digest(SHA_DIGEST_LENGTH, '\0');
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

// OpenSSL allocates out and returns the encoded size. A non-positive size yields an empty string
// instead of a length cast from a negative int.
std::string der(const X509_NAME* name) {
    unsigned char* out = nullptr;
    const int size = i2d_X509_NAME(name, &out);
    std::string bytes(reinterpret_cast<char*>(out), size > 0 ? static_cast<std::size_t>(size) : 0);
    OPENSSL_free(out);
    return bytes;
}

// OpenSSL's own subject hash as 8 lowercase hex digits, zero padded, e.g. 0x1a2b3c becomes
// "001a2b3c". The buffer holds those 8 digits plus the terminator.
std::string opensslHash(const X509_NAME* name) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", X509_NAME_hash_ex(name, nullptr, nullptr, nullptr));
    return text;
}

using Name = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

// One attribute for build. field is text that X509_NAME_add_entry_by_txt accepts as an attribute
// name.
struct Entry {
    const char* field;
    int type;  // MBSTRING_ASC, MBSTRING_UTF8, or a V_ASN1_ string type
    std::string value;
    int set = 0;  // 0: a new RDN; -1: joins the RDN before
};

// Appends each entry at the end (location -1). An entry with set -1 merges into the previous RDN,
// so the multi-valued case yields a CN+O RDN followed by a C RDN.
Name build(const std::vector<Entry>& entries) {
    Name name(X509_NAME_new(), X509_NAME_free);
    for (const Entry& e : entries) {
        X509_NAME_add_entry_by_txt(name.get(), e.field, e.type,
                                   reinterpret_cast<const unsigned char*>(e.value.data()),
                                   static_cast<int>(e.value.size()), -1, e.set);
    }
    return name;
}

// The cases vary what OpenSSL canonicalises before hashing: letter case, leading, trailing and
// repeated blanks, string types other than UTF8String, multi-valued RDNs, a 300-byte value needing
// DER's long length form, and a name with no entries.
TEST(NameHash, MatchesOpenSslForNamesOfEveryKind) {
    const std::string bmpCafe("\0C\0a\0f\0\xe9\0 \0 \0X", 14);  // "Café  X" in UCS-2
    const struct {
        const char* what;
        std::vector<Entry> entries;
    } cases[] = {
        {"plain",
         {{"C", MBSTRING_ASC, "DE"},
          {"O", MBSTRING_ASC, "Dalvane"},
          {"CN", MBSTRING_ASC, "Root CA"}}},
        {"case and blanks", {{"CN", MBSTRING_ASC, "  Mixed\tCASE   Name \n"}}},
        {"only blanks", {{"O", MBSTRING_ASC, " \t "}}},
        {"UTF-8 beyond ASCII", {{"O", MBSTRING_UTF8, "Ünïcödé  Größe \xe4\xb8\xad\xe6\x96\x87"}}},
        {"BMPString", {{"CN", V_ASN1_BMPSTRING, bmpCafe}}},
        {"T61String, Latin-1", {{"O", V_ASN1_T61STRING, "Soci\xe9t\xe9  G\xc9N\xc9RALE"}}},
        {"IA5String e-mail", {{"emailAddress", MBSTRING_ASC, "CA@Example.ORG"}}},
        {"a value hashed as it stands", {{"serialNumber", V_ASN1_NUMERICSTRING, "0012 34"}}},
        {"a multi-valued RDN",
         {{"CN", MBSTRING_ASC, "zeta"},
          {"O", MBSTRING_ASC, "Alpha", -1},
          {"C", MBSTRING_ASC, "US"}}},
        {"a long value", {{"OU", MBSTRING_ASC, std::string(300, 'A')}}},
        {"no entries", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Name name = build(c.entries);
        ASSERT_TRUE(name);
        // subjectHashName gets only the DER bytes and must reproduce what OpenSSL computes from
        // the parsed name.
        EXPECT_EQ(client::subjectHashName(der(name.get()), sha1), opensslHash(name.get()));
    }
}

// The system's own folder, as update-ca-certificates wrote it: every certificate there is
// linked under the hash this code computes.
TEST(NameHash, NamesEveryCertificateOfTheSystemFolderAsItsLinkDoes) {
    const std::filesystem::path folder = "/etc/ssl/certs";
    int checked = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        // Only files named as 8 characters plus ".0" are taken, the form of a hash link. Names
        // that collide onto ".1" and beyond are not read.
        if (file.size() != 10 || file.substr(8) != ".0") continue;
        std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(entry.path().c_str(), "r"),
                                                         std::fclose);
        // An unopenable file or one without a PEM certificate is passed over, not counted.
        if (!in) continue;
        std::unique_ptr<X509, decltype(&X509_free)> certificate(
            PEM_read_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
        if (!certificate) continue;
        SCOPED_TRACE(file);
        EXPECT_EQ(client::subjectHashName(der(X509_get_subject_name(certificate.get())), sha1),
                  file.substr(0, 8));
        ++checked;
    }
    // Skips instead of passing when no linked certificate was checked, so a host without the
    // folder does not report a vacuous success.
    if (checked == 0) GTEST_SKIP() << "no hashed certificate folder at " << folder;
}

// Empty and malformed encodings must give no hash at all rather than a hash of bytes that are not
// a valid name.
TEST(NameHash, UnreadableNamesHaveNone) {
    for (const std::string& bad :
         {std::string(), std::string("\x30\x05\x31\x03", 4), std::string("\x31\x00", 2),
          std::string("\x30\x02\x31\x00x", 5),
          // a UTF8String holding a lone continuation byte
          std::string("\x30\x0c\x31\x0a\x30\x08\x06\x03\x55\x04\x03\x0c\x01\x80", 14)}) {
        EXPECT_FALSE(client::subjectHashName(bad, sha1));
    }
}

}  // namespace
