#pragma once
// The frame drawn on the page's canvas by WebGL 2 from the shapes the renderer records, instead of
// our rasteriser's pixels uploaded as one texture: polygons as coloured triangles, glyphs and labels
// from textures kept while they are shown (render/frame_mesh.h). The GPU fills the pixels, so the
// page's main thread only records the frame and hands over its triangles.
#include <cstddef>
#include <memory>

#include "render/frame_mesh.h"

namespace mv {
class Scene;
class SceneRenderer;
}  // namespace mv

namespace mv::web {

class GlFrame {
  public:
    // Sets up the drawing on the page's WebGL 2 context (the one the page made for the canvas) and
    // switches the renderer to recording only; null when the context cannot run it.
    static std::unique_ptr<GlFrame> start(SceneRenderer& renderer);

    // Records the scene for a width x height canvas and draws it there; returns about how many
    // pixels changed (0: the same frame again, not drawn: the canvas keeps showing it).
    size_t draw(SceneRenderer& renderer, Scene& scene, int width, int height);

  private:
    GlFrame() = default;
    FrameMesh mesh_;
};

}  // namespace mv::web
