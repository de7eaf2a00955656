#pragma once
// The sprite sheet of the game's images: digit glyphs for sprite numbers and a few pictures.
// The core only knows ids and rectangle sizes; the renderer turns each id into an image
// (glyphs are rendered from the game's TrueType font).
#include "platform/render_data.h"

namespace mv::glyphs {

enum Id : int {
    DIGIT_0 = 0,  // DIGIT_0 + d for the digit d
    LETTER_K = 10,
    LETTER_M = 11,
    LETTER_B = 12,
    LETTER_E = 13,
    DOT = 14,
    MINUS = 15,
    PLUS = 16,
    STAR_ICON = 32,
    KEY_ICON = 33,
    HAND_ICON = 34,
    PLUS_ICON = 35,
    VIDEO_ICON = 36,  // a screen with a play mark: paid by watching a video
    COUNT = 64,
};

// The character a glyph id stands for, or 0 for a picture.
constexpr char character(int id) {
    if (id >= DIGIT_0 && id <= DIGIT_0 + 9) return static_cast<char>('0' + id);
    switch (id) {
        case LETTER_K:
            return 'K';
        case LETTER_M:
            return 'M';
        case LETTER_B:
            return 'B';
        case LETTER_E:
            return 'E';
        case DOT:
            return '.';
        case MINUS:
            return '-';
        case PLUS:
            return '+';
        default:
            return 0;
    }
}

// Rectangle sizes in pixels, as the glyphs of a bold sans font come out at 100 px: digits share
// one advance so that counters do not jitter.
constexpr Sprite sprite(int id) {
    switch (id) {
        case LETTER_K:
            return {id, 70, 100};
        case LETTER_M:
            return {id, 86, 100};
        case LETTER_B:
            return {id, 70, 100};
        case LETTER_E:
            return {id, 63, 100};
        case DOT:
            return {id, 32, 100};
        case MINUS:
            return {id, 42, 100};
        case PLUS:
            return {id, 70, 100};
        case STAR_ICON:
        case KEY_ICON:
        case HAND_ICON:
        case PLUS_ICON:
        case VIDEO_ICON:
            return {id, 100, 100};
        default:
            if (id >= DIGIT_0 && id <= DIGIT_0 + 9) return {id, 64, 100};
            return {};
    }
}

}  // namespace mv::glyphs
