#include "render/renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/glyphs.h"
#include "platform/node.h"
#include "platform/scene.h"
#include "render/projector.h"
#include "render/text_wrap.h"

namespace mv {

namespace {

uint8_t channel(float v) {
    // Rounded to nearest; std::lround would be a library call, for every face of every box.
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Faces read as 3D under a light from above and slightly in front: top faces lifted towards white,
// faces towards the player a little darker, sides darker still, bottoms darkest.
Rgba8 shade(const Color& c, Vec3 n) {
    const float f = 0.70f + 0.30f * n.y + 0.12f * std::max(0.0f, -n.z);
    const float lift = 0.12f * std::max(0.0f, n.y);
    return {channel(c.r * f + (1 - c.r) * lift), channel(c.g * f + (1 - c.g) * lift),
            channel(c.b * f + (1 - c.b) * lift), channel(c.a)};
}

// The faces of a box by axis and side, corner i having x, y, z bits (1 = +half size).
struct Face {
    int axis;
    float side;
    int corners[4];
};
constexpr Face FACES[6] = {
    {0, -1, {0, 2, 6, 4}}, {0, 1, {1, 5, 7, 3}},  {1, -1, {0, 4, 5, 1}},
    {1, 1, {2, 3, 7, 6}},  {2, -1, {0, 1, 3, 2}}, {2, 1, {4, 6, 7, 5}},
};

float cross2(PointF o, PointF a, PointF b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Convex hull of up to 8 points (monotone chain); returns the hull size.
int convexHull(PointF* pts, int n, PointF* hull) {
    for (int i = 1; i < n; ++i) {  // insertion sort: at most eight points
        const PointF p = pts[i];
        int j = i - 1;
        for (; j >= 0 && (pts[j].x > p.x || (pts[j].x == p.x && pts[j].y > p.y)); --j) pts[j + 1] = pts[j];
        pts[j + 1] = p;
    }
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && cross2(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    for (int i = n - 2, t = k + 1; i >= 0; --i) {
        while (k >= t && cross2(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    return std::max(k - 1, 0);
}

// A colour blended towards white by a flash (0 to 1).
Color flashed(const Color& c, float flash) {
    if (!(flash > 0)) return c;
    const float k = std::min(flash, 1.0f);
    return {c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k, c.a};
}

Rgba8 scaled(Rgba8 c, float k) {
    return {channel(c.r / 255.0f * k), channel(c.g / 255.0f * k), channel(c.b / 255.0f * k), c.a};
}

PointF lerp(PointF a, PointF b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// A point of a quad by its parameters (u along corners 0-1, v along 0-3).
PointF bilinear(const PointF q[4], float u, float v) {
    return lerp(lerp(q[0], q[1], u), lerp(q[3], q[2], u), v);
}

// The shadow under a piece and the highlights on it.
constexpr Rgba8 CONTACT_SHADOW{8, 10, 20, 72};
constexpr Rgba8 GLOSS{255, 255, 255, 70};
constexpr Rgba8 TEXT_SHADOW{10, 12, 24, 150};

}  // namespace

Rgba8 toRgba8(const Color& c) {
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

SceneRenderer::SceneRenderer(FontFiles fonts) : fonts_(std::move(fonts)), text_(fonts_), glyphs_(fonts_) {}

SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::addQuad(const PointF p[4], Rgba8 c, bool convex) {
    stats_.triangles += 2;
    if (convex) {
        raster_.fillConvexPolygon(p, 4, c);
    } else {
        raster_.fillPolygon(p, 4, c);
    }
}

void SceneRenderer::addRing(const PointF outer[4], const PointF inner[4], Rgba8 c) {
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const PointF q[4] = {outer[i], outer[j], inner[j], inner[i]};
        addQuad(q, c, false);
    }
}

void SceneRenderer::addRect(float x0, float y0, float x1, float y1, Rgba8 color, const CoverageImage* image,
                            float u0, float v0, float u1, float v1) {
    stats_.triangles += 2;
    if (image) {
        raster_.blit(x0, y0, x1, y1, *image, u0, v0, u1, v1, color);
    } else {
        const PointF q[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        raster_.fillConvexPolygon(q, 4, color);
    }
}

void SceneRenderer::addOutline(const PointF* points, int count, Rgba8 color) {
    PointF pts[8], hull[9];
    count = std::min(count, 8);
    std::copy(points, points + count, pts);
    const int n = convexHull(pts, count, hull);
    if (n < 3) return;
    PointF centre{0, 0};
    for (int i = 0; i < n; ++i) centre = {centre.x + hull[i].x / n, centre.y + hull[i].y / n};
    // Outward unit normal of each edge i -> i+1.
    PointF normal[8];
    for (int i = 0; i < n; ++i) {
        const PointF a = hull[i], b = hull[(i + 1) % n];
        PointF m{b.y - a.y, a.x - b.x};
        const float len = std::sqrt(m.x * m.x + m.y * m.y);
        if (len > 0) m = {m.x / len, m.y / len};
        if (m.x * ((a.x + b.x) * 0.5f - centre.x) + m.y * ((a.y + b.y) * 0.5f - centre.y) < 0)
            m = {-m.x, -m.y};
        normal[i] = m;
    }
    PointF outer[8];
    const float t = outlinePx_;
    for (int i = 0; i < n; ++i) {
        const PointF n1 = normal[(i + n - 1) % n], n2 = normal[i];
        const float denom =
            std::max(1.0f + n1.x * n2.x + n1.y * n2.y, 0.25f);  // mitre, clamped at sharp corners
        outer[i] = {hull[i].x + (n1.x + n2.x) * t / denom, hull[i].y + (n1.y + n2.y) * t / denom};
    }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const PointF q[4] = {hull[i], hull[j], outer[j], outer[i]};
        addQuad(q, color, false);
    }
}

bool SceneRenderer::offScreen(const Bounds& b) const {
    return b.maxX < 0 || b.maxY < 0 || b.minX > width_ || b.minY > height_;
}

void SceneRenderer::finishPiece(bool screen, const Node& node, const Bounds& b, const DepthItem* item) {
    const auto first = pieceFirstPrim_;
    const auto count = recorded() - first;
    if (count == 0) return;
    const Piece piece{first, count, node.render.order, seq_};
    if (screen) {
        screen_.push_back(piece);
    } else if (node.render.overlay) {
        overlay_.push_back({piece, item->depth});
    } else {
        world_.push_back(piece);
        DepthItem d = *item;
        d.order = node.render.order;
        d.screenMinX = b.minX;
        d.screenMinY = b.minY;
        d.screenMaxX = b.maxX;
        d.screenMaxY = b.maxY;
        depth_.push_back(d);
    }
    ++stats_.pieces;
}

bool SceneRenderer::addBox(const Node& node, const Projector& view, bool screen) {
    const RenderData& r = node.render;
    const Color color = flashed(r.color, r.flash);
    const Rgba8 flatColor = toRgba8(color);
    Rgba8 outline = toRgba8(outlineColor);
    outline.a = flatColor.a;
    if (screen) {
        const Vec3 p = node.position() + r.drawOffset;
        const Vec3 s = node.lossyScale() * r.drawScale;
        const float w = std::abs(r.size.x * s.x), h = std::abs(r.size.y * s.y);
        const PointF c{p.x, height_ - p.y};
        const float grow = r.outlineEnabled ? outlinePx_ : 0.0f;
        const Bounds b{c.x - w / 2 - grow, c.y - h / 2 - grow, c.x + w / 2 + grow, c.y + h / 2 + grow};
        if (offScreen(b) || w <= 0 || h <= 0) return false;
        addRect(c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2, flatColor, nullptr, 0, 0, 0, 0);
        if (r.piece && flatColor.a == 255 && h > 8) {
            // A screen button: a darker lip below, a lit band along the top.
            const float lip = std::max(3.0f, h * 0.12f);
            addRect(c.x - w / 2, c.y + h / 2 - lip, c.x + w / 2, c.y + h / 2, scaled(flatColor, 0.72f),
                    nullptr, 0, 0, 0, 0);
            addRect(c.x - w / 2 + lip, c.y - h / 2 + lip * 0.6f, c.x + w / 2 - lip, c.y - h / 2 + lip * 1.6f,
                    GLOSS, nullptr, 0, 0, 0, 0);
        }
        if (r.outlineEnabled) {
            const PointF q[4] = {{c.x - w / 2, c.y - h / 2},
                                 {c.x + w / 2, c.y - h / 2},
                                 {c.x + w / 2, c.y + h / 2},
                                 {c.x - w / 2, c.y + h / 2}};
            addOutline(q, 4, outline);
        }
        finishPiece(true, node, b, nullptr);
        return true;
    }

    // Corner i has x, y, z bits: the centre plus or minus each half-size axis, in the world and in
    // the camera's frame (both linear, so eight corners cost three axes).
    const Mat4& m = node.localToWorld();
    const Vec3 centre = Vec3(m[3]) + r.drawOffset;
    const Vec3 axis[3] = {Vec3(m[0]) * (r.size.x * 0.5f * r.drawScale.x),
                          Vec3(m[1]) * (r.size.y * 0.5f * r.drawScale.y),
                          Vec3(m[2]) * (r.size.z * 0.5f * r.drawScale.z)};
    const Vec3 viewCentre = view.toView(centre);
    const Vec3 viewAxis[3] = {view.directionToView(axis[0]), view.directionToView(axis[1]),
                              view.directionToView(axis[2])};
    PointF pts[8];
    Bounds b{1e30f, 1e30f, -1e30f, -1e30f};
    for (int i = 0; i < 8; ++i) {
        Vec3 v = viewCentre;
        for (int k = 0; k < 3; ++k) v += (i >> k & 1) ? viewAxis[k] : -viewAxis[k];
        const Vec3 s = view.viewToSdl(v);
        if (view.clipped(s.z)) return false;
        pts[i] = {s.x, s.y};
        b = {std::min(b.minX, s.x), std::min(b.minY, s.y), std::max(b.maxX, s.x), std::max(b.maxY, s.y)};
    }
    if (r.outlineEnabled)
        b = {b.minX - outlinePx_, b.minY - outlinePx_, b.maxX + outlinePx_, b.maxY + outlinePx_};
    if (offScreen(b)) return false;
    DepthItem item;
    const Vec3 extent = glm::abs(axis[0]) + glm::abs(axis[1]) + glm::abs(axis[2]);
    item.boundsMin = centre - extent;
    item.boundsMax = centre + extent;
    item.depth = viewCentre.z;

    // The outward normal of each axis's faces, from the other two axes; a face's side chooses the sign.
    Vec3 normal[3];
    bool flat[3];
    for (int k = 0; k < 3; ++k) {
        Vec3 n = glm::cross(axis[(k + 1) % 3], axis[(k + 2) % 3]);
        const float len = glm::length(n);
        flat[k] = !(len * 4 > 1e-12f);  // faces of zero area
        n /= len;
        // Outward is the side the face lies on, even for a box flattened to zero thickness.
        normal[k] = glm::dot(n, Vec3(m[k])) < 0 ? -n : n;
    }
    const Vec3 fwd = view.forward();
    const bool piece = r.piece && flatColor.a == 255;
    if (piece) {
        // The contact shadow: the footprint on the ground under the piece, a little larger.
        // Only the ring round the foot is drawn: the piece covers the rest, and blending pixels that
        // are painted over anyway is what a busy frame cannot afford.
        PointF outer[4], inner[4];
        const Vec3 bottom = centre - axis[1];
        const Vec3 sx = axis[0] * 1.12f, sz = axis[2] * 1.12f;
        const Vec3 corner[4] = {bottom - sx - sz, bottom + sx - sz, bottom + sx + sz, bottom - sx + sz};
        const Vec3 foot[4] = {bottom - axis[0] - axis[2], bottom + axis[0] - axis[2],
                              bottom + axis[0] + axis[2], bottom - axis[0] + axis[2]};
        for (int i = 0; i < 4; ++i) {
            const Vec3 so = view.toSdl(corner[i] + Vec3(0.03f, 0, 0.04f));
            const Vec3 si = view.toSdl(foot[i]);
            outer[i] = {so.x, so.y};
            inner[i] = {si.x, si.y};
        }
        addRing(outer, inner, CONTACT_SHADOW);
    }
    for (const Face& f : FACES) {
        if (flat[f.axis]) continue;
        const Vec3 n = normal[f.axis] * f.side;
        const Vec3 sight = view.orthographic() ? fwd : centre + axis[f.axis] * f.side - view.position();
        if (glm::dot(n, sight) >= 0) continue;  // facing away
        const PointF q[4] = {pts[f.corners[0]], pts[f.corners[1]], pts[f.corners[2]], pts[f.corners[3]]};
        if (std::abs(cross2(q[0], q[1], q[2])) + std::abs(cross2(q[0], q[2], q[3])) < 0.05f)
            continue;  // edge-on
        // Seen from in front, a face of a box is convex.
        const Rgba8 faceColor = shade(color, n);
        if (!piece) {
            addQuad(q, faceColor, true);
        } else if (n.y > 0.5f) {
            // The top: a darker bevel round a lit inner face with a glossy spot (light from the
            // upper left).
            PointF inner[4];
            for (int i = 0; i < 4; ++i)
                inner[i] = bilinear(q, i == 1 || i == 2 ? 0.88f : 0.12f, i >= 2 ? 0.86f : 0.14f);
            addRing(q, inner, scaled(faceColor, 0.86f));
            addQuad(inner, scaled(faceColor, 1.06f), true);
            const PointF gloss[4] = {bilinear(inner, 0.08f, 0.62f), bilinear(inner, 0.5f, 0.62f),
                                     bilinear(inner, 0.5f, 0.9f), bilinear(inner, 0.08f, 0.9f)};
            addQuad(gloss, GLOSS, true);
        } else {
            // A side: lighter at the top, darker at the foot.
            PointF upper[4], lower[4];
            for (int i = 0; i < 4; ++i) {
                const bool top = (f.corners[i] >> 1 & 1) != 0;
                const PointF mid = lerp(pts[f.corners[i]], pts[f.corners[i] ^ 2], 0.5f);
                upper[i] = top ? q[i] : mid;
                lower[i] = top ? mid : q[i];
            }
            addQuad(upper, scaled(faceColor, 1.04f), true);
            addQuad(lower, scaled(faceColor, 0.86f), true);
        }
    }
    if (r.outlineEnabled) addOutline(pts, 8, outline);
    finishPiece(false, node, b, &item);
    return true;
}

bool SceneRenderer::addSprite(const Node& node, const Projector& view, bool screen) {
    const RenderData& r = node.render;
    const Vec3 s = node.lossyScale() * r.drawScale;
    const Sprite& sp = r.sprite;
    const bool image = sp.valid() && hasGlyphImage(sp.id);
    float hUnits = std::abs(r.size.y * s.y);
    // Width from the sprite's aspect; a sprite without an image is a plain rectangle of its size.
    float wUnits =
        image && sp.height > 0 ? std::abs(r.size.y * s.x) * sp.width / sp.height : std::abs(r.size.x * s.x);
    if (!(hUnits > 0) || !(wUnits > 0)) return false;

    const Vec3 p = node.position() + r.drawOffset;
    PointF c;
    float hPx, wPx;
    DepthItem item;
    if (screen) {
        c = {p.x, height_ - p.y};
        hPx = hUnits;
        wPx = wUnits;
    } else {
        const Vec3 sc = view.toSdl(p);
        if (view.clipped(sc.z)) return false;
        c = {sc.x, sc.y};
        hPx = std::abs(view.toSdl(p + view.up() * hUnits).y - sc.y);
        wPx = hPx * wUnits / hUnits;
        const Vec3 du = view.up() * (hUnits * 0.5f), dr = view.right() * (wUnits * 0.5f);
        item.boundsMin = glm::min(glm::min(p - du - dr, p - du + dr), glm::min(p + du - dr, p + du + dr));
        item.boundsMax = glm::max(glm::max(p - du - dr, p - du + dr), glm::max(p + du - dr, p + du + dr));
        item.depth = sc.z;
    }
    const float grow = r.outlineEnabled ? outlinePx_ : 0.0f;
    const Bounds b{c.x - wPx / 2 - grow, c.y - hPx / 2 - grow, c.x + wPx / 2 + grow, c.y + hPx / 2 + grow};
    if (hPx < 0.25f || offScreen(b)) return false;

    const Rgba8 color = toRgba8(flashed(r.color, r.flash));
    if (image) {
        const GlyphAtlas::Image img = glyphs_.find(sp.id, hPx);
        const float x0 = c.x - wPx / 2, y0 = c.y - hPx / 2;
        if (img.image && r.textShadow) {
            const float d = std::max(1.0f, hPx * 0.06f);
            Rgba8 sh = TEXT_SHADOW;
            sh.a = static_cast<uint8_t>(sh.a * color.a / 255);
            addRect(x0 + img.x0 * wPx + d, y0 + img.y0 * hPx + d, x0 + img.x1 * wPx + d,
                    y0 + img.y1 * hPx + d, sh, img.image, img.u0, img.v0, img.u1, img.v1);
        }
        // The glyph's ink scaled by k about the sprite's centre and moved by (dx, dy) pixels.
        const auto ink = [&](float k, float dx, float dy, Rgba8 tint) {
            const float ix0 = c.x + (img.x0 - 0.5f) * wPx * k + dx,
                        iy0 = c.y + (img.y0 - 0.5f) * hPx * k + dy;
            const float ix1 = c.x + (img.x1 - 0.5f) * wPx * k + dx,
                        iy1 = c.y + (img.y1 - 0.5f) * hPx * k + dy;
            addRect(ix0, iy0, ix1, iy1, tint, img.image, img.u0, img.v0, img.u1, img.v1);
        };
        if (img.image && r.piece && color.a == 255) {
            // A game piece cut in the glyph's shape: a token with a thickness below its face, in the
            // light the boxes have: a shadow on the ground, darker sides, a bevelled rim round a lit
            // face, and a glossy spot towards the upper left.
            const float depth = std::max(2.0f, hPx * 0.1f);
            ink(1.0f, depth * 0.6f, depth * 1.8f, CONTACT_SHADOW);
            const Rgba8 side = scaled(color, 0.62f);
            for (int i = 3; i >= 1; --i) ink(1.0f, 0, depth * static_cast<float>(i) / 3.0f, side);
            ink(1.0f, 0, 0, scaled(color, 0.84f));
            const Color lit = flashed(r.color, std::max(r.flash, 0.18f));
            ink(0.8f, 0, -hPx * 0.01f, toRgba8(lit));
            ink(0.34f, -wPx * 0.1f, -hPx * 0.1f, GLOSS);
        } else if (img.image) {
            ink(1.0f, 0, 0, color);
        }
    } else {
        addRect(c.x - wPx / 2, c.y - hPx / 2, c.x + wPx / 2, c.y + hPx / 2, color, nullptr, 0, 0, 0, 0);
    }
    if (r.outlineEnabled) {
        const PointF q[4] = {{c.x - wPx / 2, c.y - hPx / 2},
                             {c.x + wPx / 2, c.y - hPx / 2},
                             {c.x + wPx / 2, c.y + hPx / 2},
                             {c.x - wPx / 2, c.y + hPx / 2}};
        const Rgba8 o = toRgba8(outlineColor);
        addOutline(q, 4, Rgba8{o.r, o.g, o.b, color.a});
    }
    finishPiece(screen, node, b, &item);
    return true;
}

bool SceneRenderer::addText(const Node& node, const Projector& view, bool screen) {
    const RenderData& r = node.render;
    if (r.text.empty()) return false;
    const Vec3 s = node.lossyScale() * r.drawScale;
    const float units = std::abs(r.fontSize * s.y);
    if (!(units > 0)) return false;
    const Vec3 p = node.position() + r.drawOffset;
    PointF c;
    float px;
    DepthItem item;
    if (screen) {
        c = {p.x, height_ - p.y};
        px = units;
    } else {
        const Vec3 sc = view.toSdl(p);
        if (view.clipped(sc.z)) return false;
        c = {sc.x, sc.y};
        px = std::abs(view.toSdl(p + view.up() * units).y - sc.y);
        item.depth = sc.z;
    }
    if (px < 1.0f) return false;
    // The widest the label may be, in pixels; 0 for no limit.
    const float maxPx = r.wrapWidth > 0 ? std::abs(r.wrapWidth * s.x) * px / units : 0.0f;
    const std::string_view text = maxPx > 0 ? wrapped(r.text, r.font, px, maxPx) : std::string_view(r.text);
    const TextTexture* tex = text_.get(text, r.font, px);
    if (!tex) return false;
    float k = px / static_cast<float>(tex->pixelSize);
    if (maxPx > 0 && static_cast<float>(tex->width) * k > maxPx) k = maxPx / static_cast<float>(tex->width);
    const float w = static_cast<float>(tex->width) * k, h = static_cast<float>(tex->height) * k;
    const Bounds b{c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
    if (offScreen(b)) return false;
    if (!screen) {
        const float perPx = units / px;  // world units per pixel at the label's depth
        const Vec3 du = view.up() * (h * 0.5f * perPx), dr = view.right() * (w * 0.5f * perPx);
        item.boundsMin = glm::min(glm::min(p - du - dr, p - du + dr), glm::min(p + du - dr, p + du + dr));
        item.boundsMax = glm::max(glm::max(p - du - dr, p - du + dr), glm::max(p + du - dr, p + du + dr));
    }
    const Rgba8 color = toRgba8(flashed(r.color, r.flash));
    if (r.textShadow) {
        const float d = std::max(1.0f, h * 0.05f);
        Rgba8 sh = TEXT_SHADOW;
        sh.a = static_cast<uint8_t>(sh.a * color.a / 255);
        addRect(b.minX + tex->inkX0 * w + d, b.minY + tex->inkY0 * h + d, b.minX + tex->inkX1 * w + d,
                b.minY + tex->inkY1 * h + d, sh, tex->image, 0, 0, 1, 1);
    }
    addRect(b.minX + tex->inkX0 * w, b.minY + tex->inkY0 * h, b.minX + tex->inkX1 * w,
            b.minY + tex->inkY1 * h, color, tex->image, 0, 0, 1, 1);
    finishPiece(screen, node, b, &item);
    return true;
}

std::string_view SceneRenderer::wrapped(const std::string& text, int font, float px, float maxPx) {
    const int size = sizeBucket(px);
    const float k = px / static_cast<float>(size);
    const int limit = static_cast<int>(maxPx / k);  // in pixels at the ladder size
    std::string key = text;
    key += '\x1f';
    key += std::to_string(font) + ':' + std::to_string(size) + ':' + std::to_string(limit);
    if (auto it = wrapped_.find(key); it != wrapped_.end()) return it->second;
    if (wrapped_.size() > 256) wrapped_.clear();  // a handful of labels wrap: bounded, rarely refilled
    // Measured at the ladder size of `px` (`size`): the ladder size of `size` itself may be a step up.
    std::string lines = wrapText(text, static_cast<float>(limit), [&](std::string_view line) {
        return static_cast<float>(text_.measure(line, font, px));
    });
    return wrapped_.emplace(std::move(key), std::move(lines)).first->second;
}

void SceneRenderer::addNode(const Node& node, const Projector& view) {
    const RenderData& r = node.render;
    pieceFirstPrim_ = recorded();
    ++seq_;
    bool drawn = false;
    switch (r.shape) {
        case Shape::Box:
            drawn = addBox(node, view, r.screenSpace);
            break;
        case Shape::Sprite:
            drawn = addSprite(node, view, r.screenSpace);
            break;
        case Shape::Text:
            drawn = addText(node, view, r.screenSpace);
            break;
        case Shape::None:
            return;
    }
    if (!drawn) {
        ++stats_.culled;
        // Drop anything a piece began before it turned out not to be drawn.
        raster_.truncate(pieceFirstPrim_);
    }
}

void SceneRenderer::gather(const Node& node, const Projector& view, bool clipped) {
    for (const NodePtr& child : node.children()) {
        if (!child->activeInHierarchy()) continue;  // its whole subtree is inactive too
        const bool clip = clipped || child->render.clipped;
        if (clip != clipped) raster_.clipRows(clipRow_, static_cast<int>(height_));
        if (child->render.enabled && child->render.shape != Shape::None) addNode(*child, view);
        gather(*child, view, clip);
        if (clip != clipped) raster_.clipRows(0, static_cast<int>(height_));
    }
}

void SceneRenderer::draw(Scene& scene, const PixelTarget& target) {
    const int w = target.pixels ? target.width : 0, h = target.pixels ? target.height : 0;
    record(scene, w, h);
    if (w <= 0 || h <= 0) return;
    raster_.render(target, clearColor());
}

void SceneRenderer::prepareFonts() {
    for (const int font : {0, 1}) fonts_.renderText("0", font, MIN_PIXEL_SIZE);
}

void SceneRenderer::record(Scene& scene, int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    Camera& cam = scene.camera();
    cam.screenWidth = std::max(w, 1);
    cam.screenHeight = std::max(h, 1);
    width_ = static_cast<float>(w);
    height_ = static_cast<float>(h);
    outlinePx_ = std::max(2.0f, std::round(height_ / 320.0f));
    const Projector view(cam);

    stats_ = {};
    seq_ = 0;
    world_.clear();
    depth_.clear();
    screen_.clear();
    overlay_.clear();
    raster_.begin(w, h);
    // The clip line in rows from the top edge.
    clipRow_ = static_cast<int>(std::clamp(std::ceil(height_ - cam.clipTop - 0.5f), 0.0f, height_));
    gather(scene.root(), view, false);

    sorter_.sort(depth_, view, order_);
    std::sort(screen_.begin(), screen_.end(), [](const Piece& a, const Piece& b) {
        return a.order != b.order ? a.order < b.order : a.seq < b.seq;
    });
    std::sort(overlay_.begin(), overlay_.end(), [](const Overlay& a, const Overlay& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.piece.seq < b.piece.seq;
    });
    // Each piece's shapes were recorded as it was gathered; now they go in painting order.
    paintOrder_.clear();
    for (uint32_t i : order_) paintOrder_.push_back({world_[i].firstPrim, world_[i].primCount});
    for (const Overlay& o : overlay_) paintOrder_.push_back({o.piece.firstPrim, o.piece.primCount});
    for (const Piece& p : screen_) paintOrder_.push_back({p.firstPrim, p.primCount});
    raster_.reorder(paintOrder_);
    stats_.drawCalls = raster_.commandCount();
}

}  // namespace mv
