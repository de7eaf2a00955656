/*
 * Turns base address text into a checked Url, writes it back out, and builds request paths below
 * it. Parsing cuts the text into scheme, authority and path, then checks each part and stops at
 * the first problem with a reason instead of a Url. The host is lowercased and stripped of IPv6
 * brackets before it is stored, and both the loopback test and the printing rely on that form.
 * Nothing here keeps state between calls.
 */
#include "platform/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace mv {

namespace {

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// True for empty text, so callers that need content test for that separately. The cast matters
// because the cctype functions are undefined for negative char values.
bool allOf(std::string_view s, bool (*pred)(unsigned char)) {
    return std::all_of(s.begin(), s.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)); });
}

bool isHostChar(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.';
}

bool isIpv6Char(unsigned char c) {
    return std::isxdigit(c) || c == ':' || c == '.';
}

// Path characters we accept in a base address: unreserved, "/" and percent escapes.
bool isPathChar(unsigned char c) {
    return isUnreserved(c) || c == '/' || c == '%';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

UrlParse fail(std::string why) {
    return {std::nullopt, std::move(why)};
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    const std::string h = lower(host);
    if (h == "localhost" || h == "::1") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (h.rfind("127.", 0) != 0) return false;
    int parts = 0;
    size_t start = 0;
    // The bound includes h.size() so that a trailing dot, as in "127.0.0.1.", yields an empty last
    // part and is refused.
    while (start <= h.size()) {
        const size_t dot = std::min(h.find('.', start), h.size());
        const std::string_view part(h.data() + start, dot - start);
        int v = -1;
        const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (part.empty() || part.size() > 3 || ec != std::errc() || p != part.data() + part.size() || v > 255)
            return false;
        ++parts;
        // After the last part dot equals h.size(), so start moves past the end and the loop stops.
        start = dot + 1;
    }
    return parts == 4;
}

UrlParse parseBaseUrl(std::string_view text) {
    const size_t sep = text.find("://");
    if (sep == std::string_view::npos) return fail("it must start with https://");
    const std::string scheme = lower(text.substr(0, sep));
    if (scheme != "https" && scheme != "http") return fail("the scheme must be https, not " + scheme);
    std::string_view rest = text.substr(sep + 3);
    if (rest.find_first_of("?#") != std::string_view::npos)
        return fail("it must not carry a query or a fragment (the token goes in databaseAuth)");
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // This must precede the split at ":", or "user:pw@host" would be reported as a bad port.
    if (authority.find('@') != std::string_view::npos)
        return fail("it must not carry a user name or password (the token goes in databaseAuth)");

    Url url;
    url.scheme = scheme;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail("an IPv6 address needs its closing ]");
        url.host = lower(authority.substr(1, close - 1));
        if (url.host.empty() || !allOf(url.host, isIpv6Char)) return fail("the IPv6 address is not valid");
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("unexpected text after the IPv6 address");
            portText = after.substr(1);
            if (portText.empty()) return fail("the port is empty");
        }
    } else {
        // An IPv6 address without brackets fails here: "::1" splits at its first colon and leaves
        // an empty host.
        const size_t colon = authority.find(':');
        url.host = lower(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) return fail("the port is empty");
        }
        if (url.host.empty()) return fail("the host is missing");
        // front() needs a non-empty host, so the missing-host test comes first.
        if (!allOf(url.host, isHostChar) || url.host.front() == '.' || url.host.front() == '-')
            return fail("the host name is not valid");
    }
    if (url.host.empty()) return fail("the host is missing");

    url.port = scheme == "https" ? 443 : 80;
    if (!portText.empty()) {
        int port = 0;
        const auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // from_chars stops at the first character that is not a digit, so "80x" reads as 80 with p
        // short of the end; a number too large for int sets ec.
        if (ec != std::errc() || p != portText.data() + portText.size() || port < 1 || port > 65535)
            return fail("the port must be a number from 1 to 65535");
        url.port = port;
    }

    if (!allOf(path, isPathChar)) return fail("the path may hold only letters, digits, - . _ ~ / and %");
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') continue;
        // Both digits must lie inside the path: for "/%2" the % is at 1, and 1 + 2 reaches the
        // size 3, so it is refused.
        if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
            return fail("a % in the path must begin an escape of two hex digits, like %2F");
        i += 2;
    }
    // Trailing slashes go before the empty-segment test, so "/a//" becomes "/a" while "/a//b" is
    // refused.
    std::string p(path);
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (p.find("//") != std::string::npos) return fail("the path has an empty segment");
    url.path = p;

    if (scheme == "http" && !isLoopbackHost(url.host))
        return fail("plain http is accepted only for a loopback host; use https");
    return {url, {}};
}

std::string Url::toString() const {
    const bool defaultPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    std::string out = scheme + "://";
    // parseBaseUrl lets a colon into the host only from a bracketed address, so a colon means the
    // brackets must be put back.
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (!defaultPort) out.append(":").append(std::to_string(port));
    return out + path;
}

std::string redactUrl(std::string_view text) {
    std::string_view t = text.substr(0, text.find_first_of("?#"));
    const size_t sep = t.find("://");
    const size_t authStart = sep == std::string_view::npos ? 0 : sep + 3;
    const size_t authEnd = std::min(t.find('/', authStart), t.size());
    const size_t at = t.substr(0, authEnd).rfind('@');
    std::string out;
    if (at != std::string_view::npos && at >= authStart) {
        out = std::string(t.substr(0, authStart)) + std::string(t.substr(at + 1));
    } else {
        out = std::string(t);
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // Works byte by byte, high half first: "/" is 0x2F and becomes "%2F". The unsigned
            // copy keeps the index within 0 to 15.
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// The base path is added as it stands, since escaping it again would turn its "%" into "%25".
// Segments are escaped, so a "/" inside one does not start another level.
std::string treeTarget(const Url& base, const std::vector<std::string>& segments) {
    std::string out = base.path;
    for (const std::string& s : segments) out.append("/").append(percentEncode(s));
    // With no segments the suffix gets a level of its own: "/p" gives "/p/.json", and an empty
    // path gives "/.json".
    if (segments.empty()) out += "/";
    return out + ".json";
}

}  // namespace mv
