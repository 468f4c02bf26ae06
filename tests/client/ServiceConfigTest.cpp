/*
 * Tests how one [Service] section of the settings file resolves into a ServiceConfig, and how
 * updateRequestUrl builds the update request from that config. resolveServiceConfig starts from a
 * provider preset if one is named, lets keys in the file override it, trims values and reads
 * keywords in any case. It records each unusable key as a Problem instead of failing.
 * updateRequestUrl lays out the hostname and addresses according to the config's queryForm and
 * ipv6Style, and throws std::invalid_argument when the style cannot carry both addresses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/Provider.h"
#include "client/ServiceConfig.h"
#include "client/UpdateFlow.h"

namespace client {

// Declared in namespace client so gtest finds it by argument-dependent lookup when printing a
// failed comparison. PrintToString quotes the value, so blanks in it stay visible.
void PrintTo(const ServiceConfig::Problem& p, std::ostream* os) {
    *os << p.key << "=" << testing::PrintToString(p.value) << " (" << p.reason << ")";
}

namespace {

using std::nullopt;
using Kind = Ipv6Source::Kind;

const std::string kEndpoint = "https://members.dalvane.example/nic/update";
const std::string kV4 = "203.0.113.7";
const std::string kV6 = "2001:db8::1";
// Fixed parameters that end every Window-form URL after the address parameters.
const std::string kWindowTail = "&wildcard=OFF&mx=&backmx=NO&offline=NO";

// A config with only the endpoint, query form and style set; every other field keeps its default.
ServiceConfig form(QueryForm queryForm, Ipv6Style style) {
    ServiceConfig service;
    service.updateUrl = kEndpoint;
    service.queryForm = queryForm;
    service.ipv6Style = style;
    return service;
}

// With only IPv4 the Window form ignores the style entirely. The first expectation matches
// buildUpdateUrl even for a hostname with a non-ASCII character and a space, so both must escape
// alike. The second pins the literal layout: system first, then hostname, myip and the tail.
TEST(UpdateRequestUrl, WindowFormWithIpv4AloneIsTheWindowsOwnUrl) {
    for (const Ipv6Style style :
         {Ipv6Style::Unset, Ipv6Style::List, Ipv6Style::MyIpv6, Ipv6Style::Separate}) {
        const ServiceConfig service = form(QueryForm::Window, style);
        EXPECT_EQ(updateRequestUrl(service, "家 home.dalvane.example", kV4, nullopt),
                  buildUpdateUrl(kEndpoint, "家 home.dalvane.example", kV4));
        EXPECT_EQ(
            updateRequestUrl(service, "h.dalvane.example", kV4, nullopt),
            kEndpoint + "?system=dyndns&hostname=h.dalvane.example&myip=203.0.113.7" + kWindowTail);
    }
}

// query is compared after kEndpoint. name also names the instantiated test.
struct RequestCase {
    const char* name;
    QueryForm queryForm;
    Ipv6Style style;
    std::optional<std::string> ipv4;
    std::optional<std::string> ipv6;
    std::string query;  // after the endpoint
};

// Prints only the name, so gtest's parameter output stays one short word.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestUrl : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestUrl, CarriesTheAddressesAsTheStyleSays) {
    const RequestCase& c = GetParam();
    EXPECT_EQ(updateRequestUrl(form(c.queryForm, c.style), "h.dalvane.example", c.ipv4, c.ipv6),
              kEndpoint + c.query);
}

const std::string kWindowHead = "?system=dyndns&hostname=h.dalvane.example";

// List joins both addresses into myip with a comma. MyIpv6 sends IPv6 as myipv6, even without
// IPv4. Separate sends the single address it gets in myip. Dyndns2 drops system and the Window
// tail, and with no address sends only hostname. The last case shows '&' as %26, '=' as %3D and
// '%' as %25, while ':' and '.' stay literal.
INSTANTIATE_TEST_SUITE_P(
    Styles, RequestUrl,
    testing::Values(
        RequestCase{"WindowList", QueryForm::Window, Ipv6Style::List, kV4, kV6,
                    kWindowHead + "&myip=203.0.113.7,2001:db8::1" + kWindowTail},
        RequestCase{"WindowMyIpv6", QueryForm::Window, Ipv6Style::MyIpv6, kV4, kV6,
                    kWindowHead + "&myip=203.0.113.7&myipv6=2001:db8::1" + kWindowTail},
        RequestCase{"WindowSeparateIpv6", QueryForm::Window, Ipv6Style::Separate, nullopt, kV6,
                    kWindowHead + "&myip=2001:db8::1" + kWindowTail},
        RequestCase{"WindowListIpv6Only", QueryForm::Window, Ipv6Style::List, nullopt, kV6,
                    kWindowHead + "&myip=2001:db8::1" + kWindowTail},
        RequestCase{"WindowMyIpv6Ipv6Only", QueryForm::Window, Ipv6Style::MyIpv6, nullopt, kV6,
                    kWindowHead + "&myipv6=2001:db8::1" + kWindowTail},
        RequestCase{"Dyndns2List", QueryForm::Dyndns2, Ipv6Style::List, kV4, kV6,
                    "?hostname=h.dalvane.example&myip=203.0.113.7,2001:db8::1"},
        RequestCase{"Dyndns2MyIpv6", QueryForm::Dyndns2, Ipv6Style::MyIpv6, kV4, kV6,
                    "?hostname=h.dalvane.example&myip=203.0.113.7&myipv6=2001:db8::1"},
        RequestCase{"Dyndns2SeparateIpv4", QueryForm::Dyndns2, Ipv6Style::Separate, kV4, nullopt,
                    "?hostname=h.dalvane.example&myip=203.0.113.7"},
        RequestCase{"Dyndns2SeparateIpv6", QueryForm::Dyndns2, Ipv6Style::Separate, nullopt, kV6,
                    "?hostname=h.dalvane.example&myip=2001:db8::1"},
        RequestCase{"Dyndns2NoAddressLetsTheServiceSeeTheConnection", QueryForm::Dyndns2,
                    Ipv6Style::List, nullopt, nullopt, "?hostname=h.dalvane.example"},
        // Only ':' joins the unreserved bytes; anything a lookup could bring back is encoded.
        RequestCase{"AddressBytesOtherThanColonAreEncoded", QueryForm::Dyndns2, Ipv6Style::MyIpv6,
                    "1.2.3.4&x=y", "fe80::1%eth0",
                    "?hostname=h.dalvane.example&myip=1.2.3.4%26x%3Dy&myipv6=fe80::1%25eth0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Given both addresses, a style that cannot carry both makes the call throw rather than silently
// drop one. Only the Dyndns2 form is tried here.
TEST(UpdateRequestUrl, BothAddressesInOneRequestNeedAStyleThatCarriesBoth) {
    for (const Ipv6Style style : {Ipv6Style::Separate, Ipv6Style::Unset}) {
        EXPECT_THROW(updateRequestUrl(form(QueryForm::Dyndns2, style), "h", kV4, kV6),
                     std::invalid_argument);
    }
}

// Each preset's request, exactly as its documentation shows it (docs/providers.md).
TEST(UpdateRequestUrl, EachProviderSendsOnlyWhatItDocuments) {
    struct Case {
        const char* provider;
        std::optional<std::string> ipv4;
        std::optional<std::string> ipv6;
        std::string url;
    };
    const Case cases[] = {
        {"dyndns", kV4, kV6,
         "https://members.dyndns.org/v3/update?hostname=h.example&myip=203.0.113.7,2001:db8::1"},
        {"noip", kV4, kV6,
         "https://dynupdate.no-ip.com/nic/update?hostname=h.example&myip=203.0.113.7"
         "&myipv6=2001:db8::1"},
        {"dynu", kV4, kV6,
         "https://api.dynu.com/nic/update?hostname=h.example&myip=203.0.113.7"
         "&myipv6=2001:db8::1"},
        {"desec", kV4, kV6,
         "https://update.dedyn.io/?hostname=h.example&myip=203.0.113.7&myipv6=2001:db8::1"},
        {"he", kV4, nullopt,
         "https://dyn.dns.he.net/nic/update?hostname=h.example&myip=203.0.113.7"},
        {"he", nullopt, kV6,
         "https://dyn.dns.he.net/nic/update?hostname=h.example&myip=2001:db8::1"},
        {"nsupdate", kV4, nullopt,
         "https://ipv4.nsupdate.info/nic/update?hostname=h.example&myip=203.0.113.7"},
        {"nsupdate", nullopt, kV6,
         "https://ipv4.nsupdate.info/nic/update?hostname=h.example&myip=2001:db8::1"},
    };
    // Each preset is resolved from the provider key alone and must report no problems. The two
    // presets listed twice are given one family per request, because their style carries one
    // address at a time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        settings::ServiceSettings file;
        file.provider = c.provider;
        const ServiceConfig service = resolveServiceConfig(file);
        ASSERT_TRUE(service.problems.empty());
        EXPECT_EQ(updateRequestUrl(service, "h.example", c.ipv4, c.ipv6), c.url);
    }
}

// findProvider must return the row itself, so comparing pointers also proves no name is listed
// twice. No preset may leave its style Unset or use the Window form.
TEST(Providers, EveryRowIsUsableAndNamedOnce) {
    ASSERT_GE(providers().size(), 6u);
    for (const Provider& p : providers()) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(findProvider(p.name), &p);
        EXPECT_NE(p.ipv6Style, Ipv6Style::Unset);
        EXPECT_NE(p.queryForm, QueryForm::Window);
        settings::ServiceSettings file;
        file.provider = p.name;
        // A preset's own URLs pass the same check as a URL written in the file.
        file.updateUrl = p.updateUrl;
        // A preset without an echo page holds an empty string there, which is left out of the file
        // rather than checked as a URL.
        if (*p.echoUrl) file.echoUrl = p.echoUrl;
        if (*p.echoUrl6) file.echoUrl6 = p.echoUrl6;
        EXPECT_TRUE(resolveServiceConfig(file).problems.empty());
    }
    // Lookup ignores letter case but not surrounding blanks, and an empty name finds nothing.
    // Trimming " NoIP " is left to resolveServiceConfig, as a later test shows.
    EXPECT_EQ(findProvider("DeSEC"), findProvider("desec"));
    EXPECT_EQ(findProvider("desec "), nullptr);
    EXPECT_EQ(findProvider(""), nullptr);
}

// What one [Service] section resolves to; a problem is given as key=value.
struct SettingsCase {
    const char* name;
    settings::ServiceSettings file;
    std::vector<std::string> problems;
    // Defaults that a case leaves unspecified: IPv4 by echo, a default-constructed Ipv6Source and
    // an Unset style.
    Ipv4Source ipv4 = Ipv4Source::Echo;
    Ipv6Source ipv6 = {};
    Ipv6Style style = Ipv6Style::Unset;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class Settings : public testing::TestWithParam<SettingsCase> {};

// Problems are compared in the order reported, and every problem must carry a reason. Ipv6Source
// is compared field by field.
TEST_P(Settings, ResolveToTheseValuesAndProblems) {
    const SettingsCase& c = GetParam();
    const ServiceConfig service = resolveServiceConfig(c.file);
    std::vector<std::string> problems;
    for (const auto& p : service.problems) {
        problems.push_back(p.key + "=" + p.value);
        EXPECT_FALSE(p.reason.empty());
    }
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(service.ipv4, c.ipv4);
    EXPECT_EQ(service.ipv6.kind, c.ipv6.kind);
    EXPECT_EQ(service.ipv6.interfaceName, c.ipv6.interfaceName);
    EXPECT_EQ(service.ipv6Style, c.style);
}

// A section with only the IPv4, IPv6 and IPv6Style keys and, optionally, EchoUrl6.
settings::ServiceSettings keys(std::optional<std::string> ipv4, std::optional<std::string> ipv6,
                               std::optional<std::string> style,
                               std::optional<std::string> echoUrl6 = nullopt) {
    settings::ServiceSettings s;
    s.ipv4 = std::move(ipv4);
    s.ipv6 = std::move(ipv6);
    s.ipv6Style = std::move(style);
    s.echoUrl6 = std::move(echoUrl6);
    return s;
}

const std::string kEcho6 = "https://checkip6.dalvane.example/";

// Blank values count as absent, and keywords are read in any case. An interface name is trimmed
// but keeps its letters, so "Interface: Wan0 " gives "Wan0". An empty name, a 16-byte name or one
// with '/' is a problem. An unknown style leaves Unset but keeps the IPv6 source. IPv6 echo
// without EchoUrl6 reports IPv6=echo yet still resolves to Echo. Both families off is reported
// against IPv4. An ftp page, an update URL already holding a query and an echo page without a
// scheme are each reported, in key order.
INSTANTIATE_TEST_SUITE_P(
    Values, Settings,
    testing::Values(
        SettingsCase{"NothingWrittenIsTodaysBehaviour", {}, {}},
        SettingsCase{"EmptyValuesCountAsAbsent", keys("", " ", "\t"), {}},
        SettingsCase{"KeywordsInAnyCase",
                     keys("ECHO", "Echo", "MyIPv6", kEcho6),
                     {},
                     Ipv4Source::Echo,
                     {Kind::Echo, ""},
                     Ipv6Style::MyIpv6},
        SettingsCase{"Ipv6OnlyLine",
                     keys("off", "interface", "separate"),
                     {},
                     Ipv4Source::Off,
                     {Kind::Interface, ""},
                     Ipv6Style::Separate},
        SettingsCase{"NamedInterfaceKeepsItsLetters",
                     keys(nullopt, "Interface: Wan0 ", "LIST"),
                     {},
                     Ipv4Source::Echo,
                     {Kind::Interface, "Wan0"},
                     Ipv6Style::List},
        SettingsCase{"UnknownIpv4", keys("dhcp", nullopt, nullopt), {"IPv4=dhcp"}},
        // A bad IPv6 value leaves IPv6 off, so the missing style is not reported on top.
        SettingsCase{"UnknownIpv6", keys(nullopt, "on", nullopt), {"IPv6=on"}},
        SettingsCase{
            "EmptyInterfaceName", keys(nullopt, "interface:", nullopt), {"IPv6=interface:"}},
        SettingsCase{"InterfaceNameTooLong",
                     keys(nullopt, "interface:sixteen-bytes-xy", nullopt),
                     {"IPv6=interface:sixteen-bytes-xy"}},
        SettingsCase{"InterfaceNameWithSlash",
                     keys(nullopt, "interface:a/b", nullopt),
                     {"IPv6=interface:a/b"}},
        SettingsCase{"UnknownStyle",
                     keys(nullopt, "interface", "both"),
                     {"IPv6Style=both"},
                     Ipv4Source::Echo,
                     {Kind::Interface, ""}},
        SettingsCase{"StyleWithoutIpv6IsHarmless",
                     keys(nullopt, nullopt, "separate"),
                     {},
                     Ipv4Source::Echo,
                     {},
                     Ipv6Style::Separate},
        SettingsCase{"Ipv6OnWithoutStyleOrProvider",
                     keys(nullopt, "interface", nullopt),
                     {"IPv6Style="},
                     Ipv4Source::Echo,
                     {Kind::Interface, ""}},
        SettingsCase{"Ipv6EchoWithoutEchoPage",
                     keys(nullopt, "echo", "list"),
                     {"IPv6=echo"},
                     Ipv4Source::Echo,
                     {Kind::Echo, ""},
                     Ipv6Style::List},
        SettingsCase{"BothFamiliesOff", keys("off", "off", nullopt), {"IPv4=off"}, Ipv4Source::Off},
        // A bad IPv6 value is reported once, not again as "nothing left to update".
        SettingsCase{
            "Ipv4OffWithBadIpv6", keys("off", "yes", nullopt), {"IPv6=yes"}, Ipv4Source::Off},
        SettingsCase{"BadEchoPage6",
                     keys(nullopt, "echo", "list", "ftp://checkip6.dalvane.example/"),
                     {"EchoUrl6=ftp://checkip6.dalvane.example/"},
                     Ipv4Source::Echo,
                     {Kind::Echo, ""},
                     Ipv6Style::List},
        SettingsCase{"UnknownProvider",
                     [] {
                         settings::ServiceSettings s;
                         s.provider = "dyn-dns";
                         return s;
                     }(),
                     {"Provider=dyn-dns"}},
        SettingsCase{"BadUpdateAndEchoPages",
                     [] {
                         settings::ServiceSettings s;
                         s.updateUrl = "https://u.example/?a=b";
                         s.echoUrl = "checkip.example";
                         return s;
                     }(),
                     {"UpdateUrl=https://u.example/?a=b", "EchoUrl=checkip.example"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty section yields an empty update URL without any problem, as the first instance above
// shows. A URL from the file is trimmed of its leading blank. With no provider the query form
// stays Window.
TEST(ServiceConfig, WithoutProviderTheUrlsAreTheFilesAndTheQueryIsTheWindows) {
    settings::ServiceSettings file;
    EXPECT_EQ(resolveServiceConfig(file).updateUrl, "");
    EXPECT_EQ(resolveServiceConfig(file).queryForm, QueryForm::Window);

    file.updateUrl = " https://members.dalvane.example/nic/update";
    file.echoUrl = "https://checkip.dalvane.example/";
    file.echoUrl6 = kEcho6;
    const ServiceConfig service = resolveServiceConfig(file);
    EXPECT_EQ(service.provider, "");
    EXPECT_EQ(service.updateUrl, "https://members.dalvane.example/nic/update");
    EXPECT_EQ(service.echoUrl, "https://checkip.dalvane.example/");
    EXPECT_EQ(service.echoUrl6, kEcho6);
    EXPECT_EQ(service.queryForm, QueryForm::Window);
}

// The provider name is trimmed and lowercased to "noip". The preset supplies the MyIpv6 style and
// the Dyndns2 form.
TEST(ServiceConfig, KeysInTheFileOverrideTheProvidersValues) {
    settings::ServiceSettings file;
    file.provider = " NoIP ";
    file.ipv6 = "echo";
    ServiceConfig service = resolveServiceConfig(file);
    // The preset alone: no IPv6 echo page, so IPv6=echo is a problem; its style is kept.
    EXPECT_EQ(service.provider, "noip");
    EXPECT_EQ(service.ipv6Style, Ipv6Style::MyIpv6);
    EXPECT_EQ(service.queryForm, QueryForm::Dyndns2);
    ASSERT_EQ(service.problems.size(), 1u);
    EXPECT_EQ(service.problems[0].key, "IPv6");

    // File keys override the preset's URL, IPv6 echo page and style. The query form still comes
    // from the preset even though the URL now comes from the file.
    file.updateUrl = "https://relay.dalvane.example/nic/update";
    file.echoUrl6 = kEcho6;
    file.ipv6Style = "separate";
    service = resolveServiceConfig(file);
    EXPECT_TRUE(service.problems.empty());
    EXPECT_EQ(service.updateUrl, "https://relay.dalvane.example/nic/update");
    EXPECT_EQ(service.echoUrl6, kEcho6);
    EXPECT_EQ(service.ipv6Style, Ipv6Style::Separate);
    EXPECT_EQ(service.queryForm, QueryForm::Dyndns2);

    // An unusable key is reported and the preset's value stays.
    file.updateUrl = "relay";
    // The rejected value falls back to the preset's URL, not to the relay URL resolved by the
    // previous call, since each call starts from the preset again.
    service = resolveServiceConfig(file);
    ASSERT_EQ(service.problems.size(), 1u);
    EXPECT_EQ(service.problems[0].key, "UpdateUrl");
    EXPECT_EQ(service.updateUrl, findProvider("noip")->updateUrl);
}

}  // namespace
}  // namespace client
