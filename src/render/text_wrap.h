#pragma once
// Breaking a label into lines that fit a width, at spaces, greedily: each line takes as many words
// as fit. A word wider than the width stands on a line of its own (the label then shrinks to fit).
// Existing line breaks are kept.
#include <functional>
#include <string>
#include <string_view>

namespace mv {

// `measure` gives the width of one line of text, in the same unit as `maxWidth`.
std::string wrapText(std::string_view text, float maxWidth,
                     const std::function<float(std::string_view)>& measure);

}  // namespace mv
