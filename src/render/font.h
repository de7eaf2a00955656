#pragma once
// The game's two faces, rasterised by stb_truetype in every build, so that labels and digits come out
// the same pixels on the desktop and in the browser.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/build_info.h"

namespace mv {

// Where the faces are read from. The defaults are the build's one font setting (MV_FONT_BOLD and
// MV_FONT_REGULAR in CMakeLists.txt, read through platform/build_info.h); the web build ships the same files
// in its own file system.
struct FontFiles {
    std::string bold = buildBoldFont();
    std::string regular = buildRegularFont();
};

// An 8-bit coverage picture, rows `width` bytes apart (white ink; the byte is its alpha).
struct AlphaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha;
    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t at(int x, int y) const { return alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

struct InkBox {
    int x = 0, y = 0, w = 0, h = 0;
};
// The smallest rectangle holding every pixel with some coverage; w = 0 for an image without ink.
InkBox inkBounds(const AlphaImage& image);

// Face 0 is bold (numbers, titles), face 1 regular; any other index means 0.
class FontSet {
  public:
    explicit FontSet(FontFiles files = {});
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    bool available(int font);
    // `utf8` ('\n' between centred lines) with the face's em `pixelSize` pixels tall. The image is
    // the label's whole box: the widest line's advance wide, one line height per line (each further
    // line a line skip lower). Empty when the face is missing.
    AlphaImage renderText(std::string_view utf8, int font, int pixelSize);
    // The advance of one line of `utf8` in whole pixels (rounded up), as renderText would lay it out;
    // 0 when the face is missing.
    int measureLine(std::string_view utf8, int font, int pixelSize);
    // One character of the bold face, `height` pixels to the em, centred in a width x height cell;
    // every character stands on the same baseline, which centres the digits' band in the cell.
    AlphaImage renderCell(char32_t ch, int width, int height);

  private:
    struct Face;
    Face* face(int font);

    FontFiles files_;
    std::unique_ptr<Face> faces_[2];
    bool tried_[2] = {false, false};
};

}  // namespace mv
