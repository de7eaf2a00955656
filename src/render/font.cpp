/*
 * Turns UTF-8 text into 8-bit coverage images with stb_truetype. Measuring and drawing both start
 * at face(), which loads a font file on first use and returns null when that fails; callers then
 * answer with false, 0 or an empty image. Text is decoded one codepoint at a time while a pen
 * moves by kerning and advance, and drawGlyph stamps each glyph into the image. renderText and
 * measureLine take their widths from the same lineAdvance, so a measured line matches its drawn
 * one.
 */
#include "render/font.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "platform/log.h"

namespace mv {

// `info` points into `bytes`, so the two live and die together and `bytes` must not change once
// the font is initialised. The metrics are in unscaled font units, with `descent` normally
// negative (below the baseline).
struct FontSet::Face {
    std::vector<uint8_t> bytes;
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;
};

namespace {

// Decodes one UTF-8 sequence at `i`; a broken one reads as U+FFFD and moves one byte on.
char32_t nextCodepoint(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte
    // (0x80 to 0xBF) matches no pattern and gets 0.
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. For C3 A9 that leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        // Moving on by one byte, not `len`, lets the byte that broke the sequence be read again as
        // a start of its own.
        if ((c >> 6) != 2) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<size_t>(len);
    return cp;
}

// Draws one glyph with its origin at (penX, baseline) into `out`, keeping the larger coverage where
// glyphs overlap; clipped to the image.
void drawGlyph(const stbtt_fontinfo& info, float scale, char32_t cp, float penX, int baseline,
               AlphaImage& out, std::vector<uint8_t>& scratch) {
    // A codepoint the font lacks maps to glyph 0, the font's "missing" shape, so it is drawn
    // rather than skipped.
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
    // The pen splits into a whole pixel, used for placement, and a fraction in [0, 1), given to
    // the rasteriser. The box and the bitmap must get the same `shift`, or the bitmap would not
    // fit the box.
    const float whole = std::floor(penX);
    const float shift = penX - whole;
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    // Glyphs without an outline, such as the space, have an empty box; the caller still moves the
    // pen.
    if (w <= 0 || h <= 0) return;
    scratch.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    stbtt_MakeGlyphBitmapSubpixel(&info, scratch.data(), w, h, w, scale, scale, shift, 0, glyph);
    // `y0` is negative for ink above the baseline, since y runs down.
    const int ox = static_cast<int>(whole) + x0, oy = baseline + y0;
    // Starts at the first row inside the image: with oy = -3 the glyph's rows 0 to 2 are skipped.
    // Columns are clipped the same way.
    for (int y = std::max(0, -oy); y < h && oy + y < out.height; ++y) {
        uint8_t* dst = out.alpha.data() + static_cast<size_t>(oy + y) * static_cast<size_t>(out.width);
        const uint8_t* src = scratch.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = std::max(0, -ox); x < w && ox + x < out.width; ++x)
            dst[ox + x] = std::max(dst[ox + x], src[x]);
    }
}

// The pen's advance over one line, kerning included, in pixels at `scale`.
float lineAdvance(const stbtt_fontinfo& info, float scale, std::string_view line) {
    // renderText repeats these steps while drawing. A change to the kerning or advance here must
    // be made there too, or lines would no longer be centred.
    float pen = 0;
    char32_t prev = 0;
    for (size_t i = 0; i < line.size();) {
        const char32_t cp = nextCodepoint(line, i);
        // `prev` is 0 at the start of a line, where there is no pair to kern.
        if (prev) pen += scale * static_cast<float>(stbtt_GetCodepointKernAdvance(&info, prev, cp));
        int advance, bearing;
        stbtt_GetCodepointHMetrics(&info, static_cast<int>(cp), &advance, &bearing);
        pen += scale * static_cast<float>(advance);
        prev = cp;
    }
    return pen;
}

}  // namespace

InkBox inkBounds(const AlphaImage& image) {
    // The box starts inside out, so the first inked pixel sets all four sides; `x1` still at -1
    // afterwards means there was no ink.
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!image.at(x, y)) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = y;
        }
    }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

FontSet::FontSet(FontFiles files) : files_(std::move(files)) {}
FontSet::~FontSet() = default;

FontSet::Face* FontSet::face(int font) {
    const int f = (font == 1) ? 1 : 0;
    if (!tried_[f]) {
        // Set before loading, so a bad file is read and warned about once, and later calls return
        // null straight away.
        tried_[f] = true;
        const std::string& path = f == 0 ? files_.bold : files_.regular;
        auto face = std::make_unique<Face>();
        // Read whole in one go (a byte at a time through the stream costs a slow phone tens of ms).
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so tellg() is the file's size; hence the seek back
        // before reading. A failed open gives -1 and leaves `bytes` empty, as does a short read.
        if (const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1; size > 0) {
            face->bytes.resize(static_cast<size_t>(size));
            in.seekg(0);
            if (!in.read(reinterpret_cast<char*>(face->bytes.data()), size)) face->bytes.clear();
        }
        if (face->bytes.empty()) {
            logWarn("Font not found: {}", path);
        } else if (!stbtt_InitFont(&face->info, face->bytes.data(),
                                   stbtt_GetFontOffsetForIndex(face->bytes.data(), 0))) {
            logWarn("Not a font file: {}", path);
        } else {
            stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &face->lineGap);
            // Stored only after initialisation succeeded, so a non-null face is ready for use.
            // Moving the pointer leaves the Face where it is, and `info` stays valid.
            faces_[f] = std::move(face);
        }
    }
    return faces_[f].get();
}

bool FontSet::available(int font) {
    return face(font) != nullptr;
}

int FontSet::measureLine(std::string_view utf8, int font, int pixelSize) {
    Face* fc = face(font);
    if (!fc || pixelSize <= 0) return 0;
    const float scale = stbtt_ScaleForMappingEmToPixels(&fc->info, static_cast<float>(pixelSize));
    return static_cast<int>(std::ceil(lineAdvance(fc->info, scale, utf8)));
}

AlphaImage FontSet::renderText(std::string_view utf8, int font, int pixelSize) {
    AlphaImage out;
    Face* fc = face(font);
    if (!fc || pixelSize <= 0) return out;
    const stbtt_fontinfo& info = fc->info;
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(pixelSize));

    // Lines and their advances first, so each can be centred in the widest.
    std::vector<std::string_view> lines;
    // Yields at least one line, even for empty text, and a trailing '\n' adds an empty last line:
    // "a\n" gives "a" and "". The `lines.size() - 1` below therefore cannot wrap.
    for (size_t start = 0;;) {
        const size_t nl = utf8.find('\n', start);
        lines.push_back(
            utf8.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    auto advanceOf = [&](std::string_view line) { return lineAdvance(info, scale, line); };
    std::vector<float> widths;
    float widest = 0;
    for (auto line : lines) {
        widths.push_back(advanceOf(line));
        widest = std::max(widest, widths.back());
    }
    // With ascent 1600, descent -448, line gap 64 and scale 1/64, a line is 32 pixels high and the
    // skip is 33, so three lines take 32 + 2 * 33 = 98 rows.
    const int lineHeight = static_cast<int>(std::ceil(static_cast<float>(fc->ascent - fc->descent) * scale));
    const int lineSkip =
        static_cast<int>(std::lround(static_cast<float>(fc->ascent - fc->descent + fc->lineGap) * scale));
    // At least one pixel wide, so empty text still gives an image with the height of a line.
    out.width = std::max(1, static_cast<int>(std::ceil(widest)));
    out.height = lineHeight + lineSkip * static_cast<int>(lines.size() - 1);
    out.alpha.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    const int ascent = static_cast<int>(std::lround(static_cast<float>(fc->ascent) * scale));

    std::vector<uint8_t> scratch;
    for (size_t l = 0; l < lines.size(); ++l) {
        // Rounded to start each line on a whole pixel: a 40.5 wide line in a 101 wide image starts
        // at 30, from 30.25. Later glyphs may still fall between pixels.
        float pen = std::round((static_cast<float>(out.width) - widths[l]) * 0.5f);
        const int baseline = ascent + lineSkip * static_cast<int>(l);
        char32_t prev = 0;
        for (size_t i = 0; i < lines[l].size();) {
            const char32_t cp = nextCodepoint(lines[l], i);
            if (prev) pen += scale * static_cast<float>(stbtt_GetCodepointKernAdvance(&info, prev, cp));
            drawGlyph(info, scale, cp, pen, baseline, out, scratch);
            int advance, bearing;
            stbtt_GetCodepointHMetrics(&info, static_cast<int>(cp), &advance, &bearing);
            pen += scale * static_cast<float>(advance);
            prev = cp;
        }
    }
    return out;
}

AlphaImage FontSet::renderCell(char32_t ch, int width, int height) {
    AlphaImage out;
    Face* fc = face(0);
    if (!fc || width <= 0 || height <= 0) return out;
    const stbtt_fontinfo& info = fc->info;
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(height));
    out.width = width;
    out.height = height;
    out.alpha.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    int x0, y0, x1, y1;
    // '0' is measured whatever `ch` is, which gives all characters of one cell height the same
    // baseline.
    stbtt_GetCodepointBitmapBox(&info, '0', scale, scale, &x0, &y0, &x1, &y1);
    // With height 40 and y0 = -28 the baseline is row 34, leaving 6 rows above the digit and 6
    // below the baseline.
    const int baseline = (height - y0) / 2;  // the top of '0' is -y0 above the baseline
    int advance, bearing;
    stbtt_GetCodepointHMetrics(&info, static_cast<int>(ch), &advance, &bearing);
    // Negative when the character is wider than the cell; drawGlyph then cuts it on both sides.
    const float pen = std::round((static_cast<float>(width) - scale * static_cast<float>(advance)) * 0.5f);
    std::vector<uint8_t> scratch;
    drawGlyph(info, scale, ch, pen, baseline, out, scratch);
    return out;
}

}  // namespace mv
