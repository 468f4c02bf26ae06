/*
 * Turns the raw [Service] keys into a ServiceConfig and builds the URL of each update request from
 * it. SettingsReader runs once per call: the provider preset fills the fields first, and each key
 * read afterwards either overrides its field or records a problem. The checks that tie keys
 * together come last, because they consult the problems already recorded. updateRequestUrl builds
 * the address parameters for the configured IPv6 style before it chooses the query form, so a pair
 * of addresses the style cannot carry throws for either form.
 */
#include "client/ServiceConfig.h"

#include <stdexcept>

#include "client/Provider.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"
#include "text/Ascii.h"

namespace client {

namespace {

// Linux keeps interface names in 16 bytes with the terminating NUL.
constexpr std::size_t kMaxInterfaceName = 15;

constexpr const char* kNotAUrl =
    N_("not an http:// or https:// URL with a host and a path (no query, fragment or user name)");

// The value to interpret, or nullopt for an absent or empty key.
std::optional<std::string_view> given(const std::optional<std::string>& value) {
    // Blanks are trimmed before any check, so "  echo " reads as echo and a value of only blanks
    // counts as absent. The returned view points into value, which must outlive it.
    if (!value) return std::nullopt;
    const std::string_view trimmed = text::trimBlanks(*value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool isInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > kMaxInterfaceName || name == "." || name == "..") {
        return false;
    }
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes up to 0x20 cover space and every control byte, and 0x7F is DEL; bytes above 0x7F
        // pass.
        if (c <= 0x20 || c == 0x7F || c == '/') return false;
    }
    return true;
}

class SettingsReader {
public:
    explicit SettingsReader(const settings::ServiceSettings& configured) : in_(configured) {}

    ServiceConfig run() {
        const Provider* provider = readProvider();
        // Without a provider the fields keep ServiceConfig's defaults: empty URLs, Echo for IPv4,
        // IPv6 off, style Unset and the Window form.
        if (provider) {
            out_.provider = provider->name;
            out_.updateUrl = provider->updateUrl;
            out_.echoUrl = provider->echoUrl;
            out_.echoUrl6 = provider->echoUrl6;
            out_.ipv6Style = provider->ipv6Style;
            out_.queryForm = provider->queryForm;
        }
        // The keys are read after the preset, so a usable value overrides it and an unusable one
        // leaves the preset's value in place.
        readUrl(settings::kUpdateUrlKey, in_.updateUrl, out_.updateUrl);
        readUrl(settings::kEchoUrlKey, in_.echoUrl, out_.echoUrl);
        readUrl(settings::kEchoUrl6Key, in_.echoUrl6, out_.echoUrl6);
        readIpv4();
        readIpv6();
        readIpv6Style();
        checkTogether(provider);
        return std::move(out_);
    }

private:
    // An absent key is recorded with an empty value. reason is taken from why before why is moved
    // into the entry.
    void problem(const char* key, const std::optional<std::string>& value, text::Phrase why) {
        std::string reason = why.english();
        out_.problems.push_back({key, value.value_or(""), std::move(reason), std::move(why)});
    }

    const Provider* readProvider() {
        const auto value = given(in_.provider);
        if (!value) return nullptr;
        if (const Provider* provider = findProvider(*value)) return provider;
        // The list of known names is built only when the lookup fails, for example "A, B" for two
        // presets. The unknown name leaves every field at its default.
        std::string known;
        for (const Provider& p : providers()) {
            known += known.empty() ? "" : ", ";
            known += p.name;
        }
        problem(settings::kProviderKey, in_.provider,
                {N_("not a known provider (known: {1})"), {known}});
        return nullptr;
    }

    void readUrl(const char* key, const std::optional<std::string>& value, std::string& field) {
        const auto url = given(value);
        if (!url) return;
        if (isServiceUrl(*url)) {
            field = *url;
        } else {
            problem(key, value, {kNotAUrl});
        }
    }

    void readIpv4() {
        const auto value = given(in_.ipv4);
        if (!value) return;
        const std::string word = text::asciiLower(*value);
        if (word == "echo") {
            out_.ipv4 = Ipv4Source::Echo;
        } else if (word == "off") {
            out_.ipv4 = Ipv4Source::Off;
        } else {
            problem(settings::kIpv4Key, in_.ipv4, {N_("not echo or off")});
        }
    }

    void readIpv6() {
        const auto value = given(in_.ipv6);
        if (!value) return;
        const std::string_view text = *value;
        // The keyword before any colon is trimmed and lowercased, so "Interface : eth1" selects
        // eth1. A bare keyword must have no colon at all, so "off:" falls to the last branch, and
        // "interface:" with an empty name fails isInterfaceName.
        const std::size_t colon = text.find(':');
        const std::string word = text::asciiLower(text::trimBlanks(text.substr(0, colon)));
        using Kind = Ipv6Source::Kind;
        if (colon == std::string_view::npos && word == "off") {
            out_.ipv6 = {Kind::Off, ""};
        } else if (colon == std::string_view::npos && word == "echo") {
            out_.ipv6 = {Kind::Echo, ""};
        } else if (colon == std::string_view::npos && word == "interface") {
            out_.ipv6 = {Kind::Interface, ""};
        } else if (word == "interface") {
            const std::string_view name = text::trimBlanks(text.substr(colon + 1));
            if (isInterfaceName(name)) {
                out_.ipv6 = {Kind::Interface, std::string(name)};
            } else {
                problem(settings::kIpv6Key, in_.ipv6,
                        {N_("not an interface name (1 to 15 bytes, no blanks or '/')")});
            }
        } else {
            problem(settings::kIpv6Key, in_.ipv6,
                    {N_("not off, echo, interface or interface:NAME")});
        }
    }

    void readIpv6Style() {
        const auto value = given(in_.ipv6Style);
        if (!value) return;
        const std::string word = text::asciiLower(*value);
        if (word == "list") {
            out_.ipv6Style = Ipv6Style::List;
        } else if (word == "myipv6") {
            out_.ipv6Style = Ipv6Style::MyIpv6;
        } else if (word == "separate") {
            out_.ipv6Style = Ipv6Style::Separate;
        } else {
            problem(settings::kIpv6StyleKey, in_.ipv6Style, {N_("not list, myipv6 or separate")});
        }
    }

    // Rules that tie keys together; each is reported only when its keys were usable by themselves.
    void checkTogether(const Provider* provider) {
        // An unusable IPv6 value leaves kind at Off, which is why the first check also requires
        // the IPv6 key to have no problem.
        const bool ipv6On = out_.ipv6.kind != Ipv6Source::Kind::Off;
        if (out_.ipv4 == Ipv4Source::Off && !ipv6On && !hasProblem(settings::kIpv6Key)) {
            problem(settings::kIpv4Key, in_.ipv4, {N_("with IPv6 off, nothing is left to update")});
        }
        // echoUrl6 is empty when neither the preset nor the file supplied one. If the file's
        // EchoUrl6 was unusable, only that key's own problem is reported.
        if (out_.ipv6.kind == Ipv6Source::Kind::Echo && out_.echoUrl6.empty() &&
            !hasProblem(settings::kEchoUrl6Key)) {
            problem(settings::kIpv6Key, in_.ipv6,
                    provider ? text::Phrase{N_("needs EchoUrl6, the IPv6 echo page: provider {1} "
                                               "has none"),
                                            {provider->name}}
                             : text::Phrase{N_("needs EchoUrl6, the IPv6 echo page")});
        }
        // A provider that sets the style keeps this check from firing, and so does an IPv6Style
        // value already rejected.
        if (ipv6On && out_.ipv6Style == Ipv6Style::Unset && !hasProblem(settings::kIpv6StyleKey)) {
            problem(settings::kIpv6StyleKey, in_.ipv6Style,
                    {N_("required with IPv6 on and no provider: list (myip=V4,V6), myipv6 "
                        "(myip=V4&myipv6=V6) or separate (one request per family), as the "
                        "service documents; a wrong guess can lose a record")});
        }
    }

    bool hasProblem(std::string_view key) const {
        for (const auto& p : out_.problems) {
            if (p.key == key) return true;
        }
        return false;
    }

    const settings::ServiceSettings& in_;
    ServiceConfig out_;
};

// An address as the query carries it: ':' of an IPv6 address stays as it is (RFC 3986 allows it
// in a query, and the services' own examples show it so); everything else as text::percentEncode
// does.
std::string encodeAddress(std::string_view address) {
    // Every byte but ':' goes to text::percentEncode as a one-byte view, and the pieces are joined
    // in their original order.
    std::string out;
    out.reserve(address.size());
    for (char ch : address) {
        out += ch == ':' ? std::string(1, ch) : text::percentEncode(std::string_view(&ch, 1));
    }
    return out;
}

std::string addressParameters(Ipv6Style style, const std::optional<std::string>& ipv4,
                              const std::optional<std::string>& ipv6) {
    // With both addresses, List gives "&myip=V4,V6" and MyIpv6 gives "&myip=V4&myipv6=V6".
    // Separate and Unset throw, so the caller must send one address per request.
    if (ipv4 && ipv6) {
        switch (style) {
            case Ipv6Style::List:
                return "&myip=" + encodeAddress(*ipv4) + "," + encodeAddress(*ipv6);
            case Ipv6Style::MyIpv6:
                return "&myip=" + encodeAddress(*ipv4) + "&myipv6=" + encodeAddress(*ipv6);
            case Ipv6Style::Separate:
            case Ipv6Style::Unset:
                throw std::invalid_argument(
                    "one address per update request unless the IPv6 style is list or myipv6");
        }
    }
    // An IPv4 address alone goes as myip. An IPv6 address alone goes as myipv6 under MyIpv6 and as
    // myip otherwise. With no address the result is empty, leaving only the host name in the
    // query.
    if (ipv4) return "&myip=" + encodeAddress(*ipv4);
    if (ipv6) {
        return (style == Ipv6Style::MyIpv6 ? "&myipv6=" : "&myip=") + encodeAddress(*ipv6);
    }
    return {};
}

}  // namespace

ServiceConfig resolveServiceConfig(const settings::ServiceSettings& configured) {
    return SettingsReader(configured).run();
}

std::string updateRequestUrl(const ServiceConfig& service, std::string_view hostName,
                             const std::optional<std::string>& ipv4,
                             const std::optional<std::string>& ipv6) {
    // The parameters are computed before the form is chosen, so the Separate/Unset throw happens
    // for both forms.
    const std::string addresses = addressParameters(service.ipv6Style, ipv4, ipv6);
    switch (service.queryForm) {
        case QueryForm::Window:
            // Window hands the finished parameters to windowUpdateUrl; Dyndns2 leaves the switch
            // for the plain form below.
            return windowUpdateUrl(service.updateUrl, hostName, addresses);
        case QueryForm::Dyndns2:
            break;
    }
    // The Dyndns2 form joins the endpoint, the percent-encoded host name and the address
    // parameters, for example U?hostname=H&myip=V4.
    return service.updateUrl + "?hostname=" + text::percentEncode(hostName) + addresses;
}

}  // namespace client
