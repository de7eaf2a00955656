#pragma once
// Drawing a scene without a window: our rasteriser into a W x H surface (no display needed), and the
// PNG screenshot made from it.
#include <memory>
#include <string>

#include "render/frame_source.h"
#include "render/renderer.h"
#include "render/sdl_handles.h"

namespace mv {

class Scene;

class OffscreenTarget {
  public:
    OffscreenTarget(int width, int height);
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    bool ok() const { return renderer_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Draws the scene and finishes the frame, so the surface holds the picture.
    void render(Scene& scene);
    // Clears and presents the surface through SDL's software renderer with nothing drawn (the
    // benchmark's bare frame: the least a frame of this surface can cost).
    void renderEmpty();

    SDL_Surface* surface() const { return surface_.get(); }
    SDL_Renderer* sdlRenderer() const { return renderer_.get(); }  // SDL's software renderer over it
    SceneRenderer& sceneRenderer() { return *scene_; }
    // The pixel at (x, y) in image coordinates (y down from the top row) as RGBA; transparent black
    // outside the surface.
    SDL_Color pixel(int x, int y) const;
    bool savePng(const std::string& path) const;

  private:
    int width_, height_;
    SurfacePtr surface_;
    RendererPtr renderer_;
    std::unique_ptr<SceneRenderer> scene_;
};

// Renders the scene at w x h and returns the picture (ARGB8888); null when SDL cannot make it.
SurfacePtr renderToSurface(Scene& scene, int w, int h);
// Renders the scene at w x h and writes it as a PNG; false (with a log line) on failure.
bool renderToPng(Scene& scene, int w, int h, const std::string& path);

struct ScreenshotOptions {
    std::string path = "screenshot.png";
    int frames = 1;  // frames advanced (with no input) before the picture is taken; 0 takes it at once
    int width = 720;
    int height = 1280;
    float dt = 1.0f / 60.0f;
};
// Advances the source `frames` frames of `dt` with no input, then writes its scene as a PNG.
bool runScreenshot(FrameSource& source, const ScreenshotOptions& options);

}  // namespace mv
