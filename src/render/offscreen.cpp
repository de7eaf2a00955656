#include "render/offscreen.h"

#include <SDL_image.h>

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

bool OffscreenTarget::savePng(const std::string& path) const {
    if (!surface_) return false;
    if (IMG_SavePNG(surface_.get(), path.c_str()) != 0) {
        logWarn("Cannot write {}: {}", path, IMG_GetError());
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
