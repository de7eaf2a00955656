/*
 * Reads a Retry-After value as plain decimal seconds and builds a request's full address from its
 * server and target.
 */
#include "platform/http_client.h"

#include "platform/http.h"

#include <cctype>
#include <cmath>

namespace mv {

std::optional<double> parseRetryAfter(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    double seconds = 0;
    double scale = 0;  // after the point: the weight of the next digit
    bool digits = false;
    for (const char c : value) {
        // A second point finds scale already set and falls through to the refusal below. For
        // "1.5", the 1 gives seconds 1, the point sets scale to 0.1, and the 5 adds 0.5.
        if (c == '.' && scale == 0) {
            scale = 0.1;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
            if (scale == 0) {
                seconds = seconds * 10 + (c - '0');
            } else {
                seconds += scale * (c - '0');
                scale /= 10;
            }
        } else {
            return std::nullopt;
        }
    }
    // An empty value or a lone "." has no digits, and a very long run of digits overflows to
    // infinity; both give none.
    if (!digits || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::string requestUrl(const HttpRequest& request) {
    Url origin = request.server;
    origin.path.clear();  // the target carries the base path already
    return origin.toString() + request.target;
}

}  // namespace mv
