/*
 * Decides whether the built-in DNS stub may resolve a host by itself, reading the system's
 * resolver files only as far as the stub follows them. Small helpers split text into lines and
 * blank-separated words. parseResolvConf, plainHostSources, plainHostConf and hostsFileNames each
 * judge the text of one file. readSystemFiles checks the environment, then chains those judges
 * over the files in /etc and stops at the first that is not plain. plainSystemSettings keeps that
 * reading for two seconds behind a process-wide mutex, then rules out any host that the hosts file
 * names.
 */
#include "client/ResolverConfig.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Files.h"
#include "text/Ascii.h"

namespace client::dns {

namespace {

// A fourth or later nameserver line is still parsed, and its address must still be valid and
// zone-free, but it is not added.
constexpr std::size_t kMaxServers = 3;  // glibc's MAXNS: further nameserver lines are ignored

// The blank-separated words of one line, up to a comment.
std::vector<std::string_view> words(std::string_view line, std::string_view commentMarks) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        // A comment mark ends the line only where a word would begin: "a#b" stays one word, while
        // "a #b" gives just "a".
        if (at >= line.size() || commentMarks.find(line[at]) != std::string_view::npos) break;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') {
            ++end;
        }
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

template <typename Each>
void forEachLine(std::string_view text, Each each) {
    // Text ending in '\n' gives no empty last line, because after the final remove_prefix the view
    // is empty and the loop stops. "a\n\nb" gives "a", "", "b"; text with no '\n' at all is passed
    // whole, once, through substr(0, npos).
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::optional<int> number(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars accepts a leading '-' but not '+', so "-1" fails on value < 0 and "+1" fails with
    // an error. Trailing text such as "5s" fails the end check, and an empty string or one too
    // large for int fails with an error.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// One option of an options line; false for any the stub does not follow.
bool applyOption(std::string_view option, ServerSettings& settings) {
    const std::size_t colon = option.find(':');
    const std::string_view key = option.substr(0, colon);
    // An option with a colon must be one of the three numeric ones with a whole non-negative
    // number: "ndots:20" becomes 15, "timeout:0" becomes 1 second, and "attempts:x" and "ndots:"
    // are rejected. Without a colon only the listed flags pass, so "rotate" or "edns0:1" makes the
    // file not plain.
    if (colon != std::string_view::npos) {
        const auto value = number(option.substr(colon + 1));
        if (!value) return false;
        // The limits glibc puts on them.
        if (key == "ndots") {
            settings.ndots = std::min(*value, 15);
        } else if (key == "timeout") {
            settings.timeout = std::chrono::seconds(std::clamp(*value, 1, 30));
        } else if (key == "attempts") {
            settings.attempts = std::clamp(*value, 1, 5);
        } else {
            return false;
        }
        return true;
    }
    return key == "edns0" || key == "trust-ad" || key == "single-request" ||
           key == "single-request-reopen" || key == "no-reload";
}

}  // namespace

std::optional<ServerSettings> parseResolvConf(std::string_view text) {
    ServerSettings settings;
    bool plain = true;
    forEachLine(text, [&](std::string_view line) {
        const auto w = words(line, "#;");
        // Once one line is not plain, every later line is still split into words but then skipped.
        // ';' starts a comment here as well as '#'.
        if (w.empty() || !plain) return;
        if (w[0] == "nameserver") {
            if (w.size() < 2) return;
            boost::system::error_code error;
            const auto address = boost::asio::ip::make_address(std::string(w[1]), error);
            // A zone (fe80::1%eth0) is not something make_address may resolve for us.
            if (error || w[1].find('%') != std::string_view::npos) {
                plain = false;
                return;
            }
            // Port 53 is fixed, since resolv.conf gives no port.
            if (settings.servers.size() < kMaxServers) settings.servers.emplace_back(address, 53);
        } else if (w[0] == "search" || w[0] == "domain") {
            // Only whether a search list exists is kept; its domains are not stored.
            settings.searchList = true;
        } else if (w[0] == "options") {
            // Options apply left to right, and the first one not followed stops the rest. Settings
            // from earlier options may already have changed by then, but the whole result is
            // discarded once plain is false.
            for (std::size_t i = 1; i < w.size() && plain; ++i) plain = applyOption(w[i], settings);
        } else {
            plain = false;  // sortlist, or a word glibc would skip but we cannot judge
        }
    });
    // A file with no nameserver line, for example only options lines, is not plain either.
    if (!plain || settings.servers.empty()) return std::nullopt;
    return settings;
}

bool plainHostSources(std::string_view nsswitch) {
    // With no hosts line at all the result stays false. A line with anything beyond exactly files
    // then dns, such as an action in brackets or a third source, is not plain. ';' is not a
    // comment mark here.
    bool plain = false;
    forEachLine(nsswitch, [&](std::string_view line) {
        const auto w = words(line, "#");
        if (w.empty() || w[0] != "hosts:") return;
        // The last hosts line counts, as for glibc.
        plain = w.size() == 3 && w[1] == "files" && w[2] == "dns";
    });
    return plain;
}

bool plainHostConf(std::string_view hostConf) {
    // Empty or comment-only text is plain. Any other line makes it not plain for good, because
    // plain is only ever and-ed.
    bool plain = true;
    forEachLine(hostConf, [&](std::string_view line) {
        const auto w = words(line, "#");
        if (w.empty()) return;
        plain = plain && w.size() == 2 && w[0] == "multi" && w[1] == "on";
    });
    return plain;
}

bool hostsFileNames(std::string_view hosts, std::string_view host) {
    // One trailing dot is dropped from the host and from each entry, so "name." and "name" match
    // each other either way round.
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    bool named = false;
    forEachLine(hosts, [&](std::string_view line) {
        const auto w = words(line, "#");
        // Word 0 is the address, so only the names after it are compared. Once one name matches,
        // the loop condition skips every later comparison, on this line and on the rest.
        for (std::size_t i = 1; i < w.size() && !named; ++i) {
            std::string_view entry = w[i];
            if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
            named = text::equalsIgnoringAsciiCase(entry, host);
        }
    });
    return named;
}

namespace {

// The files plainSystemSettings() reads, as last read.
struct SystemFiles {
    std::optional<ServerSettings> settings;  // empty: not plain
    std::string hosts;
    std::chrono::steady_clock::time_point readAt;
};

SystemFiles readSystemFiles() {
    SystemFiles files;
    // readAt is set before any early return, so a "not plain" result is cached for the same two
    // seconds as a plain one.
    files.readAt = std::chrono::steady_clock::now();
    // A variable that is set at all, even to an empty value, makes the rules not plain.
    for (const char* variable : {"RES_OPTIONS", "LOCALDOMAIN", "HOSTALIASES"}) {
        if (std::getenv(variable)) return files;
    }
    using Status = platform::FileBytes::Status;
    const auto nsswitch = platform::readFileBytes("/etc/nsswitch.conf");
    if (nsswitch.status != Status::Read || !plainHostSources(nsswitch.bytes)) return files;
    // nsswitch.conf and resolv.conf must be read. host.conf and hosts may be in any status but
    // Failed, and host.conf's text is judged only when it was read.
    const auto hostConf = platform::readFileBytes("/etc/host.conf");
    if (hostConf.status == Status::Failed ||
        (hostConf.status == Status::Read && !plainHostConf(hostConf.bytes))) {
        return files;
    }
    const auto resolvConf = platform::readFileBytes("/etc/resolv.conf");
    if (resolvConf.status != Status::Read) return files;
    auto hosts = platform::readFileBytes("/etc/hosts");
    if (hosts.status == Status::Failed) return files;
    // settings stays empty when resolv.conf is not plain. The hosts text is still stored, but
    // plainSystemSettings never consults it then.
    files.settings = parseResolvConf(resolvConf.bytes);
    files.hosts = std::move(hosts.bytes);
    return files;
}

}  // namespace

std::optional<ServerSettings> plainSystemSettings(std::string_view host) {
    // A run's lookups come within moments of each other and need not read the same four files
    // each time; a changed file is seen within a few seconds, as a new network's resolv.conf
    // must be.
    constexpr auto kFresh = std::chrono::seconds(2);
    static std::mutex mutex;
    static std::optional<SystemFiles> last;
    // The lock covers both the freshness test and the rereading, so concurrent callers never read
    // the files at once and all see one complete SystemFiles. For example, after a reading at t=0,
    // a call at 1.5 s reuses it and a call at 2.1 s reads again.
    std::lock_guard lock(mutex);
    if (!last || std::chrono::steady_clock::now() - last->readAt > kFresh) last = readSystemFiles();
    // A host the hosts file names is left to getaddrinfo(). The settings are returned by value, so
    // the caller holds no reference into the cache.
    if (!last->settings || hostsFileNames(last->hosts, host)) return std::nullopt;
    return last->settings;
}

}  // namespace client::dns
