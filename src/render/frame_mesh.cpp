/*
 * Rebuilds a recorded frame as a triangle list with batches and texture uploads, and does so only
 * when the frame differs from the last one built. build() first lets compare() judge the
 * difference by shape hashes, then drops stale textures and walks the commands in painting order.
 * For each image, textureOf() finds or assigns a texture and use() picks the batch before any
 * vertices are added, since a batch is marked by where its vertices start. The texture table, the
 * free numbers and the last frame's shapes carry over between calls.
 */
#include "render/frame_mesh.h"

#include <algorithm>

namespace mv {

namespace {

// Keeps the part of the polygon `in` with y on the `keep` side of the line y = `at` (Sutherland and
// Hodgman, one edge), the texel coordinates interpolated along.
template <class Keep>
void clipY(const std::vector<FrameMesh::Vertex>& in, std::vector<FrameMesh::Vertex>& out, float at,
           Keep keep) {
    // `in` and `out` must be different vectors, as `out` is emptied before `in` is read.
    out.clear();
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const FrameMesh::Vertex& a = in[i];
        const FrameMesh::Vertex& b = in[i + 1 == n ? 0 : i + 1];
        const bool ia = keep(a.y), ib = keep(b.y);
        if (ia) out.push_back(a);
        // The ends lie on different sides, so their y values differ and the division is sound. An
        // edge from y = 2 to y = 6 cut at 3 gives k = 0.25.
        if (ia != ib) {
            const float k = (at - a.y) / (b.y - a.y);
            FrameMesh::Vertex v = a;
            v.x = a.x + (b.x - a.x) * k;
            v.y = at;
            v.s = a.s + (b.s - a.s) * k;
            v.t = a.t + (b.t - a.t) * k;
            out.push_back(v);
        }
    }
}

}  // namespace

FrameMesh::Vertex FrameMesh::vertex(float x, float y, float s, float t, Rgba8 c, uint8_t mode) const {
    return {x, y, s, t, c.r, c.g, c.b, c.a, mode, {0, 0, 0}};
}

uint32_t FrameMesh::textureOf(const CoverageImage& image) {
    auto it = kept_.find(image.serial());
    if (it == kept_.end()) {
        uint32_t texture;
        if (!free_.empty()) {
            texture = free_.back();
            free_.pop_back();
        } else {
            texture = nextTexture_++;
        }
        // Storing a revision one off from the image's makes the test below fail, so a new image is
        // uploaded by the same path as a changed one.
        it = kept_.emplace(image.serial(), Kept{texture, frame_, image.revision() - 1}).first;
    }
    if (it->second.revision != image.revision()) {
        it->second.revision = image.revision();
        // The texels with their border: the row above the image, one texel left of it.
        uploads_.push_back({it->second.texture, image.row(-1) - 1, image.width() + 2, image.height() + 2});
    }
    it->second.lastFrame = frame_;
    return it->second.texture;
}

// Solid vertices fit in any batch, so polygons never call this. Polygon, image 3, polygon, image 3
// make one batch; a following image 5 opens a second, whose count build() fills in at the end.
void FrameMesh::use(uint32_t texture) {
    Batch& b = batches_.back();
    if (b.texture == texture) return;
    if (b.texture == 0) {
        b.texture = texture;  // what it holds so far is solid and samples nothing
        return;
    }
    batches_.push_back({texture, static_cast<uint32_t>(vertices_.size()), 0});
}

void FrameMesh::addPolygon(const FrameCommand& c, uint8_t mode) {
    std::vector<Vertex>& poly = clipA_;
    poly.clear();
    float top = c.corners[0].y, bottom = top;
    for (int i = 0; i < c.count; ++i) {
        const PointF p = c.corners[i];
        const PointF t = c.texels ? c.texels[i] : PointF{0, 0};
        poly.push_back(vertex(p.x, p.y, t.x, t.y, c.color, mode));
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Rows [row0, row1) hold the pixels whose centres lie between the lines y = row0 and y = row1.
    const auto y0 = static_cast<float>(c.row0), y1 = static_cast<float>(c.row1);
    // Clipping is skipped when the corners already lie within the rows. After each cut the swap
    // puts the result back in `clipA_`, where the next step expects it.
    if (top < y0) {
        clipY(clipA_, clipB_, y0, [y0](float y) { return y >= y0; });
        std::swap(clipA_, clipB_);
    }
    if (bottom > y1) {
        clipY(clipA_, clipB_, y1, [y1](float y) { return y <= y1; });
        std::swap(clipA_, clipB_);
    }
    const std::vector<Vertex>& fan = clipA_;
    // A fan works because the polygon is convex: four corners give triangles 0 1 2 and 0 2 3.
    // Fewer than three corners left after clipping give none.
    for (size_t i = 1; i + 1 < fan.size(); ++i) {
        vertices_.push_back(fan[0]);
        vertices_.push_back(fan[i]);
        vertices_.push_back(fan[i + 1]);
    }
}

void FrameMesh::addBlit(const FrameCommand& c) {
    // Texel coordinates are linear across the snapped rectangle: at a pixel centre they are where
    // the rasteriser samples for that pixel.
    const float w = static_cast<float>(c.image->width()), h = static_cast<float>(c.image->height());
    // The step is taken over the whole rectangle, not the visible columns, so clipping does not
    // stretch the image. Ten texels across columns 100 to 120 give du = 0.5, and a clip at column
    // 104 starts at texel 2. build() has already skipped empty rectangles, which would divide by
    // zero.
    const float du = (c.u1 - c.u0) * w / static_cast<float>(c.x1 - c.x0);
    const float dv = (c.v1 - c.v0) * h / static_cast<float>(c.y1 - c.y0);
    const auto s = [&](int32_t x) { return c.u0 * w + static_cast<float>(x - c.x0) * du; };
    const auto t = [&](int32_t y) { return c.v0 * h + static_cast<float>(y - c.y0) * dv; };
    const auto x0 = static_cast<float>(c.col0), x1 = static_cast<float>(c.col1);
    const auto y0 = static_cast<float>(c.row0), y1 = static_cast<float>(c.row1);
    const Vertex a = vertex(x0, y0, s(c.col0), t(c.row0), c.color, FILTERED);
    const Vertex b = vertex(x1, y0, s(c.col1), t(c.row0), c.color, FILTERED);
    const Vertex d = vertex(x1, y1, s(c.col1), t(c.row1), c.color, FILTERED);
    const Vertex e = vertex(x0, y1, s(c.col0), t(c.row1), c.color, FILTERED);
    for (const Vertex& v : {a, b, d, a, d, e}) vertices_.push_back(v);
}

size_t FrameMesh::compare(const FrameCommands& commands) {
    shapes_.clear();
    // The count is compared first, so `last_[i]` below is read only when both frames have equally
    // many shapes.
    bool same = commands.width() == width_ && commands.height() == height_ && commands.size() == last_.size();
    for (size_t i = 0; i < commands.size(); ++i) {
        const FrameCommand c = commands[i];
        const size_t pixels = static_cast<size_t>(std::max(c.boxX1 - c.boxX0, 0)) *
                              static_cast<size_t>(std::max(c.row1 - c.row0, 0));
        shapes_.push_back({c.hash, pixels});
        same = same && last_[i].hash == c.hash;
    }
    if (same) return 0;
    const bool resized = commands.width() != width_ || commands.height() != height_;
    width_ = commands.width();
    height_ = commands.height();
    // `last_` keeps painting order for the equality test, while the sorted copy serves the merge
    // below.
    last_.swap(shapes_);
    shapes_ = last_;
    std::sort(shapes_.begin(), shapes_.end());
    // On a new size the whole picture counts as changed. The first frame lands here too, as the
    // stored size starts at -1. The sorted list must still be handed over for the next comparison.
    if (resized) {
        lastSorted_.swap(shapes_);
        return std::max<size_t>(static_cast<size_t>(width_) * static_cast<size_t>(height_), 1);
    }
    size_t changed = 0;
    // The shapes of one frame and not the other, walked in the order of their hashes.
    size_t i = 0, j = 0;
    // Equal hashes cancel one for one: {2, 5, 9} against {2, 7, 9} counts the boxes of 5 and 7,
    // and {4, 4} against {4} counts one.
    while (i < shapes_.size() || j < lastSorted_.size()) {
        if (j == lastSorted_.size() || (i < shapes_.size() && shapes_[i].hash < lastSorted_[j].hash)) {
            changed += shapes_[i++].pixels;
        } else if (i == shapes_.size() || lastSorted_[j].hash < shapes_[i].hash) {
            changed += lastSorted_[j++].pixels;
        } else {
            ++i, ++j;
        }
    }
    lastSorted_.swap(shapes_);
    return std::max<size_t>(changed, 1);  // at least the order changed
}

size_t FrameMesh::build(const Rasteriser& raster) {
    const FrameCommands commands(raster);
    const size_t changed = compare(commands);
    // Cleared before the early return, so an unchanged frame does not repeat the last frame's
    // uploads and drops.
    uploads_.clear();
    dropped_.clear();
    if (changed == 0) return 0;
    // Counts built frames only, so textures do not age while the picture stands still.
    ++frame_;
    vertices_.clear();
    // A first batch without a texture gives use() something to look at and takes any leading solid
    // vertices.
    batches_.assign(1, Batch{0, 0, 0});
    // Textures not shown for a while go first, so that their numbers serve this frame's uploads.
    for (auto it = kept_.begin(); it != kept_.end();) {
        // A texture last shown in frame 10 survives through frame 100 and goes in frame 101.
        if (it->second.lastFrame + KEEP_FRAMES < frame_) {
            dropped_.push_back(it->second.texture);
            free_.push_back(it->second.texture);
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        const FrameCommand c = commands[i];
        // Skipped before textureOf(), so a command clipped away neither uploads its image nor
        // keeps it alive.
        if (c.row1 <= c.row0) continue;
        switch (c.kind) {
            case FrameCommand::Kind::Polygon:
                addPolygon(c, SOLID);
                break;
            case FrameCommand::Kind::Blit:
                if (c.col1 <= c.col0 || c.x1 <= c.x0 || c.y1 <= c.y0) continue;
                use(textureOf(*c.image));
                addBlit(c);
                break;
            case FrameCommand::Kind::Textured:
                use(textureOf(*c.image));
                addPolygon(c, NEAREST);
                break;
        }
    }
    // Each batch ends where the next begins: starts 0 and 12 with 30 vertices give counts 12 and
    // 18.
    for (size_t i = 0; i < batches_.size(); ++i) {
        const uint32_t end =
            i + 1 < batches_.size() ? batches_[i + 1].first : static_cast<uint32_t>(vertices_.size());
        batches_[i].count = end - batches_[i].first;
    }
    // A last batch can be empty, for instance when nothing was drawn, and is not passed on as a
    // draw call.
    if (batches_.back().count == 0) batches_.pop_back();
    return changed;
}

}  // namespace mv
