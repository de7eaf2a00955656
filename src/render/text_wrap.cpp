/*
 * Wraps each paragraph between line breaks separately, growing a line word by word until the next
 * word would make it too wide. Spaces only separate words here: runs shrink to one, and those at
 * either end of a paragraph vanish.
 */
#include "render/text_wrap.h"

namespace mv {

std::string wrapText(std::string_view text, float maxWidth,
                     const std::function<float(std::string_view)>& measure) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t nl = text.find('\n', start);
        const std::string_view para = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
            while (i < para.size() && para[i] == ' ') ++i;
            if (i >= para.size()) break;
            size_t j = para.find(' ', i);
            if (j == std::string_view::npos) j = para.size();
            const std::string_view word = para.substr(i, j - i);
            std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
            // Measures the whole joined line, space included. An empty line takes its word
            // unmeasured, so an overwide word never leaves a blank line before it.
            if (!line.empty() && measure(candidate) > maxWidth) {
                out += line;
                out += '\n';
                line = std::string(word);
            } else {
                line = std::move(candidate);
            }
            i = j;
        }
        out += line;
        if (nl == std::string_view::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

}  // namespace mv
