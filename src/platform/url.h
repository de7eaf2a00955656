#pragma once
// The base address of a hosted service: scheme, host, port and a path prefix, nothing else.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

struct Url {
    std::string scheme;  // "https" or "http"
    std::string host;    // a name, an IPv4 address, or an IPv6 address without its brackets
    int port = 0;        // the scheme's default when the address names none
    std::string path;    // "" or "/prefix/more", never ending in "/"

    // "https://host:port/prefix", the port only when it is not the scheme's default.
    std::string toString() const;
    bool operator==(const Url&) const = default;
};

// Parses a base address. Accepted: https for any host, http only for a loopback host (localhost,
// 127.x.x.x, ::1). Refused with a reason: other schemes, user names or passwords, queries and
// fragments (a token belongs in its own setting), bad ports and characters.
struct UrlParse {
    std::optional<Url> url;
    std::string error;
};
UrlParse parseBaseUrl(std::string_view text);

bool isLoopbackHost(std::string_view host);

// `text` with anything that could carry a credential cut away: the user part, the query and the
// fragment. For log lines and error messages about addresses that may not have parsed.
std::string redactUrl(std::string_view text);

// Percent-escapes everything but the unreserved characters A-Z a-z 0-9 - . _ ~
std::string percentEncode(std::string_view text);

// "/prefix/a/b.json": the base path and the escaped segments, with the tree's ".json" suffix.
std::string treeTarget(const Url& base, const std::vector<std::string>& segments);

}  // namespace mv
