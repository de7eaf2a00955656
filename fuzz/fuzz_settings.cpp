// The settings file and the database addresses: any file either gives settings the game can use or a
// SettingsError, and the token written in the file never shows in that error or in the log line. An
// accepted address is https, or http to a loopback host, and prints back to the same address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "fuzz_support.h"
#include "platform/url.h"

namespace {

// Input: the settings file's text, then after a NUL byte a --database-url value.
constexpr std::string_view SECRET = "Zq7.tok/en+9Vw=";

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "settings: %s: %s\n", what, detail.c_str());
    std::abort();
}

void checkUrl(const mv::Url& u, const std::string& text) {
    if (u.scheme != "https" && !(u.scheme == "http" && mv::isLoopbackHost(u.host)))
        fail("accepted a plain http address that is not a loopback host", text);
    if (u.host.empty() || u.port < 1 || u.port > 65535) fail("accepted a host or port out of range", text);
    const std::string shown = u.toString();
    if (shown.find_first_of("@?#") != std::string::npos) fail("an accepted address carries @, ? or #", text);
    const mv::UrlParse again = mv::parseBaseUrl(shown);
    if (!again.url || !(*again.url == u)) fail("an accepted address does not print back to itself", text);
}

std::string tempPath() {
    return mv::fuzz::scratchDir("settings") + "/settings.json";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view fileText = input.substr(0, nul);
    const std::string flag(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

    // The address parser alone, on the whole input.
    const mv::UrlParse p = mv::parseBaseUrl(input);
    if (p.url)
        checkUrl(*p.url, std::string(input));
    else if (p.error.empty())
        fail("refused an address without a reason", std::string(input));
    const std::string redacted = mv::redactUrl(input);
    const size_t authority = redacted.find("://");
    const std::string_view host = authority == std::string::npos
                                      ? std::string_view(redacted)
                                      : std::string_view(redacted).substr(authority + 3);
    if (host.substr(0, host.find('/')).find('@') != std::string_view::npos ||
        redacted.find_first_of("?#") != std::string::npos)
        fail("the redacted address still carries a user part, query or fragment", redacted);

    // The file, with a token in front of what the fuzzer wrote: a parse error, a bad value or an
    // unknown key after it must not quote it.
    const bool secretInInput = input.find(SECRET) != std::string_view::npos;
    const std::string text = "{\"databaseAuth\": \"" + std::string(SECRET) + "\"" + std::string(fileText);
    const std::string path = tempPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    mv::SettingsSources src;
    src.settingsFlag = path;
    src.databaseUrlFlag = flag;
    src.env = [](const char*) { return std::string(); };
    try {
        const mv::Settings s = mv::loadSettings(src);
        if (s.databaseUrl) checkUrl(*s.databaseUrl, flag.empty() ? text : flag);
        if (!secretInInput && s.describeDatabase().find(SECRET) != std::string::npos)
            fail("the log line shows the token", s.describeDatabase());
    } catch (const mv::SettingsError& e) {
        const std::string what = e.what();
        if (what.empty()) fail("an error without a message", text);
        if (!secretInInput && what.find(SECRET) != std::string::npos) fail("the error shows the token", what);
    }
    return 0;
}
