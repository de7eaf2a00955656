#pragma once
// Measures what drawing costs in software: the scene's frames (drawn by our rasteriser) against bare
// frames of the same pixels (a plain clear, nothing drawn), in one run.
#include <cstddef>

namespace mv {

class Scene;

struct BenchResult {
    int frames = 0;
    int width = 0;
    int height = 0;
    double sceneMsPerFrame = 0;  // draw the scene and present
    double bareMsPerFrame = 0;   // clear and present
    size_t pieces = 0;           // nodes drawn per scene frame
    size_t drawCalls = 0;        // geometry submissions per scene frame
    double ratio() const { return bareMsPerFrame > 0 ? sceneMsPerFrame / bareMsPerFrame : 0; }
};

// Renders the scene `frames` times offscreen at w x h (after one warm-up frame that fills the
// caches), then `frames` bare frames of the same surface. Zeros when no surface can be made.
BenchResult benchRender(Scene& scene, int w, int h, int frames);

// A busy board for the benchmark: a 7 x 7 ground, a runner box with a two-digit number on every
// cell, two rows of seven shooters with numbers (two highlighted), 56 bullets in flight, a waiting
// shooter, world and screen-space labels, and an orthographic camera looking down the board.
void buildRenderBenchScene(Scene& scene);

}  // namespace mv
