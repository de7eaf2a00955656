/*
 * Draws a scene into ARGB pixels held in memory and turns them into PNG files. A target owns both
 * the pixel buffer and the renderer that fills it. The free functions build a target for one
 * picture, check ok(), render, then copy or save the result before the target goes. A refused size
 * travels through them as an empty image or false.
 */
#include "render/offscreen.h"

#include <algorithm>
#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "platform/log.h"
#include "platform/scene.h"

namespace mv {

Rgba8 ArgbImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const uint32_t v = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    // The casts keep the low 8 bits, so each shift only has to bring its channel down to the
    // bottom.
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
            static_cast<uint8_t>(v >> 24)};
}

bool savePng(const ArgbImage& image, const std::string& path) {
    if (image.empty()) return false;
    std::vector<uint8_t> rgba(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        // Shifts give R, G, B, A in that byte order on any endianness: 0x80FF4000 becomes FF 40 00
        // 80.
        const uint32_t v = image.pixels[i];
        rgba[i * 4 + 0] = static_cast<uint8_t>(v >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(v);
        rgba[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
    // Screenshots are written often, by tools and tests, and read rarely: zlib's fastest level.
    stbi_write_png_compression_level = 1;
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, rgba.data(), image.width * 4)) {
        logWarn("Cannot write {}", path);
        std::remove(path.c_str());  // no half-written picture left behind
        return false;
    }
    return true;
}

OffscreenTarget::OffscreenTarget(int width, int height, FontFiles fonts) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        logWarn("Offscreen size {}x{} is empty", width, height);
        // image_ stays empty and scene_ null, so ok() must be checked before sceneRenderer() is
        // used.
        return;
    }
    image_.width = width;
    image_.height = height;
    image_.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    scene_ = std::make_unique<SceneRenderer>(std::move(fonts));
}

OffscreenTarget::~OffscreenTarget() = default;

void OffscreenTarget::render(Scene& scene) {
    if (!ok()) return;
    // Only this target's own frames write its pixels: the renderer may redraw just what changed.
    PixelTarget t = target();
    t.retained = true;
    scene_->draw(scene, t);
}

void OffscreenTarget::renderEmpty() {
    if (!ok()) return;
    // The fill below bypasses the rasteriser, which would otherwise restore only changed tiles on
    // the next retained render and leave background elsewhere.
    scene_->rasteriser().forgetTarget();
    std::fill(image_.pixels.begin(), image_.pixels.end(), packArgb(toRgba8(scene_->background)));
}

ArgbImage renderToImage(Scene& scene, int w, int h) {
    OffscreenTarget target(w, h);
    if (!target.ok()) return {};
    target.render(scene);
    // image() is a reference into the local target, so the pixels are copied out before it is
    // destroyed.
    return target.image();
}

bool renderToPng(Scene& scene, int w, int h, const std::string& path) {
    OffscreenTarget target(w, h);
    if (!target.ok()) return false;
    target.render(scene);
    return target.savePng(path);
}

bool runScreenshot(FrameSource& source, const ScreenshotOptions& options) {
    const InputSnapshot idle;
    for (int i = 0; i < options.frames; ++i) source.frame(options.dt, idle);
    // The scene is fetched after the frames have run; a count of zero or less skips them.
    return renderToPng(source.scene(), options.width, options.height, options.path);
}

}  // namespace mv
