#include "render/offscreen.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/log.h"
#include "platform/scene.h"

namespace mv {

OffscreenTarget::OffscreenTarget(int width, int height) : width_(width), height_(height) {
    // A plain surface needs no video subsystem, so no display either. The scene is drawn into it by our
    // own rasteriser; SDL's software renderer over the same surface serves the bare frame and whoever
    // wants to draw with SDL (label textures in tests, comparisons).
    if (width <= 0 || height <= 0) {
        logWarn("Offscreen size {}x{} is empty", width, height);
        return;
    }
    surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface_) {
        logWarn("Cannot create a {}x{} surface: {}", width, height, SDL_GetError());
        return;
    }
    renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
    if (!renderer_) {
        logWarn("Cannot create the software renderer: {}", SDL_GetError());
        return;
    }
    scene_ = std::make_unique<SceneRenderer>(surface_.get());
}

OffscreenTarget::~OffscreenTarget() {
    scene_.reset();
    renderer_.reset();
}

void OffscreenTarget::render(Scene& scene) {
    if (!ok()) return;
    scene_->draw(scene);
}

void OffscreenTarget::renderEmpty() {
    if (!ok()) return;
    const SDL_Color bg = toSdlColor(scene_->background);
    SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_.get(), bg.r, bg.g, bg.b, bg.a);
    SDL_RenderClear(renderer_.get());
    SDL_RenderPresent(renderer_.get());
}

SDL_Color OffscreenTarget::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
    const auto* row = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch;
    const uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
    SDL_Color c;
    SDL_GetRGBA(v, surface_->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes 32-bit pixels (B, G, R, A in memory: ARGB8888 on a little-endian machine) as an RGBA PNG.
// Screenshots are written often, by tools and tests, and read rarely: zlib's fastest level and the
// cheap "sub" filter write a frame several times faster than the default at a modestly larger file.
bool writePng(const std::string& path, const SDL_Surface& s, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot open the file";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // libpng reports its errors by jumping back here; nothing with a destructor lives in between.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "write failed";
        return false;
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.w), static_cast<png_uint_32>(s.h), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_bgr(png);
    const auto* pixels = static_cast<const png_byte*>(s.pixels);
    for (int y = 0; y < s.h; ++y) png_write_row(png, pixels + static_cast<ptrdiff_t>(y) * s.pitch);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0) {
        error = "write failed";
        return false;
    }
    return true;
}

}  // namespace

bool OffscreenTarget::savePng(const std::string& path) const {
    if (!surface_) return false;
    std::string error;
    bool written = false;
    if (surface_->format->format == SDL_PIXELFORMAT_ARGB8888 && SDL_BYTEORDER == SDL_LIL_ENDIAN) {
        SDL_LockSurface(surface_.get());
        written = writePng(path, *surface_, error);
        SDL_UnlockSurface(surface_.get());
    } else {
        error = "unexpected pixel format";
    }
    if (!written) {
        logWarn("Cannot write {}: {}", path, error);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

SurfacePtr renderToSurface(Scene& scene, int w, int h) {
    OffscreenTarget target(w, h);
    if (!target.ok()) return nullptr;
    target.render(scene);
    return SurfacePtr(SDL_DuplicateSurface(target.surface()));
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
    return renderToPng(source.scene(), options.width, options.height, options.path);
}

}  // namespace mv
