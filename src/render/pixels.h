#pragma once
// The plain values drawing works with: a point in pixels (y down) and a colour as 8-bit channels.
#include <cstdint>

namespace mv {

struct PointF {
    float x, y;
};

struct Rgba8 {
    uint8_t r, g, b, a;
};

}  // namespace mv
