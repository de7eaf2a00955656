#pragma once
// Drawing a scene without a window: our rasteriser into W x H pixels in memory (no display needed),
// and the PNG screenshot made from them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/frame_source.h"
#include "render/renderer.h"

namespace mv {

class Scene;

// ARGB8888 pixels, rows one after another, the top row first.
struct ArgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
    // RGBA of the pixel (x, y); transparent black outside the image.
    Rgba8 at(int x, int y) const;
};

// Writes an image as a PNG; false (with a log line) on failure.
bool savePng(const ArgbImage& image, const std::string& path);

class OffscreenTarget {
  public:
    explicit OffscreenTarget(int width, int height, FontFiles fonts = {});
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    bool ok() const { return !image_.empty(); }
    int width() const { return image_.width; }
    int height() const { return image_.height; }

    // Draws the scene, so the pixels hold the picture.
    void render(Scene& scene);
    // Clears the pixels to the background with nothing drawn (the benchmark's bare frame: the least a
    // frame of this size can cost).
    void renderEmpty();

    const ArgbImage& image() const { return image_; }
    PixelTarget target() { return {image_.pixels.data(), image_.width, image_.height, image_.width * 4}; }
    SceneRenderer& sceneRenderer() { return *scene_; }
    // The pixel at (x, y) in image coordinates (y down from the top row) as RGBA; transparent black
    // outside the picture.
    Rgba8 pixel(int x, int y) const { return image_.at(x, y); }
    bool savePng(const std::string& path) const { return mv::savePng(image_, path); }

  private:
    ArgbImage image_;
    std::unique_ptr<SceneRenderer> scene_;
};

// Renders the scene at w x h and returns the picture; empty when w or h is not positive.
ArgbImage renderToImage(Scene& scene, int w, int h);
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
