/*
 * Draws the recorded frame with WebGL 2, with C++ deciding what changed and small JavaScript
 * functions making the GL calls. GlFrame::start builds the program and buffers once and leaves
 * them in Module.mvGlFrame, which the other functions read, so it has to succeed before a draw.
 * GlFrame::draw records the scene, lets FrameMesh turn the shapes into vertices, batches and
 * texture changes, brings the textures up to date and then draws. Texture numbers chosen by the
 * mesh index the JavaScript list of GL textures.
 */
#include "web/gl_frame.h"

#include <cstdint>

#include <emscripten.h>

#include "platform/log.h"
#include "render/renderer.h"

namespace {

// The attribute pointers in mv_glf_init spell this layout out by hand: position at byte 0, texel
// at 8, colour at 16, mode at 20, with a stride of 24. A change to Vertex has to be repeated there
// and in the count * 24 of mv_glf_draw.
static_assert(sizeof(mv::FrameMesh::Vertex) == 24, "the vertex layout the shader reads");
// mv_glf_draw walks the batches as bare 32-bit words, three at a time, so a further field or
// padding would shift every batch after the first.
static_assert(sizeof(mv::FrameMesh::Batch) == 12, "three numbers per draw call");

// The JavaScript below is not C++. It draws on the context the page made (Module.mvGl.gl) and sets
// all the state it uses on every frame, so it shares the context with nothing in its way.
// clang-format off
EM_JS(int, mv_glf_init, (), {
    const gl = Module.mvGl && Module.mvGl.gl;
    if (!gl) return 0;
    const shader = (type, text) => {
        const s = gl.createShader(type);
        gl.shaderSource(s, text);
        gl.compileShader(s);
        if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) console.warn("WebGL shader: " + gl.getShaderInfoLog(s));
        return s;
    };
    const program = gl.createProgram();
    // (Lines joined with "\n": the macro that carries this code keeps no line breaks.)
    gl.attachShader(program, shader(gl.VERTEX_SHADER, [
        "#version 300 es",
        "uniform vec2 scale;",
        "layout(location = 0) in vec2 position;",
        "layout(location = 1) in vec2 texel;",
        "layout(location = 2) in vec4 colour;",
        "layout(location = 3) in float mode;",
        "out vec2 vTexel;",
        "flat out vec4 vColour;",
        "flat out float vMode;",
        "void main() {",
        "    vTexel = texel;",
        "    vColour = colour;",
        "    vMode = mode;",
        "    gl_Position = vec4(position * scale + vec2(-1.0, 1.0), 0.0, 1.0);",
        "}"].join("\n")));
    // Mode 0: the colour; 1: its alpha times the image's coverage, bilinear; 2: the nearest texel.
    // Texel coordinates leave out the image's one-texel border.
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, [
        "#version 300 es",
        "precision highp float;",
        "uniform highp sampler2D image;",
        "in vec2 vTexel;",
        "flat in vec4 vColour;",
        "flat in float vMode;",
        "out vec4 outColour;",
        "void main() {",
        "    float a = vColour.a;",
        "    if (vMode > 0.5) {",
        "        ivec2 size = textureSize(image, 0);",
        "        if (vMode < 1.5) a *= textureLod(image, (vTexel + 1.0) / vec2(size), 0.0).r;",
        "        else a *= texelFetch(image, clamp(ivec2(floor(vTexel)), ivec2(0), size - 3) + 1, 0).r;",
        "    }",
        "    outColour = vec4(vColour.rgb, a);",
        "}"].join("\n")));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
        // A shader that failed to compile only warned above; it ends here, because the program
        // cannot link with it. Returning before Module.mvGlFrame is set makes start() give null,
        // and the page falls back to the rasteriser.
        console.warn("WebGL program: " + gl.getProgramInfoLog(program));
        return 0;
    }
    const vao = gl.createVertexArray();
    const buffer = gl.createBuffer();
    gl.bindVertexArray(vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 24, 0);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 24, 8);
    gl.enableVertexAttribArray(2);
    gl.vertexAttribPointer(2, 4, gl.UNSIGNED_BYTE, true, 24, 16);
    gl.enableVertexAttribArray(3);
    gl.vertexAttribPointer(3, 1, gl.UNSIGNED_BYTE, false, 24, 20);
    gl.bindVertexArray(null);
    Module.mvGlFrame = {gl: gl, program: program, vao: vao, buffer: buffer, textures: [],
                        scale: gl.getUniformLocation(program, "scale"),
                        image: gl.getUniformLocation(program, "image")};
    return 1;
});

// Emptying the slot lets a later upload reuse the number without deleting the old texture a second
// time.
EM_JS(void, mv_glf_drop, (int texture), {
    const f = Module.mvGlFrame;
    if (f.textures[texture]) f.gl.deleteTexture(f.textures[texture]);
    f.textures[texture] = null;
});

// An image's coverage bytes, `width` x `height` with its border, as a one-channel texture (in place of
// what that texture held).
EM_JS(void, mv_glf_upload, (int texture, const uint8_t* texels, int width, int height), {
    const f = Module.mvGlFrame;
    const gl = f.gl;
    if (f.textures[texture]) gl.deleteTexture(f.textures[texture]);
    const t = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8, width, height, 0, gl.RED, gl.UNSIGNED_BYTE, HEAPU8,
                  texels);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    f.textures[texture] = t;
});

// Clears the canvas to `clear` (ARGB) and draws `count` vertices in `batchCount` draw calls of
// (texture, first, count).
EM_JS(void, mv_glf_draw, (const void* vertices, int count, const uint32_t* batches, int batchCount,
                          int width, int height, uint32_t clear), {
    const f = Module.mvGlFrame;
    const gl = f.gl;
    clear >>>= 0;
    gl.viewport(0, 0, width, height);
    gl.disable(gl.SCISSOR_TEST);
    gl.clearColor(((clear >>> 16) & 255) / 255, ((clear >>> 8) & 255) / 255, (clear & 255) / 255, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.useProgram(f.program);
    gl.uniform2f(f.scale, 2 / width, -2 / height);
    gl.uniform1i(f.image, 0);
    gl.activeTexture(gl.TEXTURE0);
    gl.enable(gl.BLEND);
    gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.bindVertexArray(f.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, f.buffer);
    gl.bufferData(gl.ARRAY_BUFFER, HEAPU8, gl.STREAM_DRAW, vertices, count * 24);
    const b = batches >> 2;
    for (let i = 0; i < batchCount; ++i) {
        // `b` counts in 32-bit words, so batch 2 is read from words b + 6, b + 7 and b + 8.
        // Texture 0 stands for no image: the binding is left alone.
        const texture = HEAPU32[b + 3 * i];
        if (texture) gl.bindTexture(gl.TEXTURE_2D, f.textures[texture]);
        // Blending is on and there is no depth test, so later batches cover earlier ones and their
        // order is the painting order.
        gl.drawArrays(gl.TRIANGLES, HEAPU32[b + 3 * i + 1], HEAPU32[b + 3 * i + 2]);
    }
    gl.bindVertexArray(null);
    gl.disable(gl.BLEND);
});
// clang-format on

}  // namespace

namespace mv::web {

// Recording is switched on only after the setup worked, so on failure the renderer still makes
// pixels for the fallback. After a lost context the page calls this again: the new object's empty
// mesh then matches the new, empty texture list.
std::unique_ptr<GlFrame> GlFrame::start(SceneRenderer& renderer) {
    if (!mv_glf_init()) return nullptr;
    renderer.rasteriser().setRecordOnly(true);
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<GlFrame>(new GlFrame());
}

size_t GlFrame::draw(SceneRenderer& renderer, Scene& scene, int width, int height) {
    renderer.record(scene, width, height);
    const size_t changed = mesh_.build(renderer.rasteriser());
    // Returns before any GL call, so the canvas is left untouched. Once something is drawn it has
    // to be the whole frame, since the context does not preserve its drawing buffer.
    if (changed == 0) return 0;
    // Drops come before uploads: were a number in both lists, the other order would delete the
    // image just uploaded. Both come before the draw, whose batches refer to the textures by
    // number.
    for (const uint32_t texture : mesh_.dropped()) mv_glf_drop(static_cast<int>(texture));
    for (const FrameMesh::Upload& u : mesh_.uploads())
        mv_glf_upload(static_cast<int>(u.texture), u.texels, u.width, u.height);
    // Positions are in canvas pixels with y down, and the size passed here maps them to clip
    // space. On a canvas 720 wide, x = 360 becomes 360 * 2 / 720 - 1 = 0, the middle; y is scaled
    // by -2 / height and moved up by 1, so y = 0 is the top edge. The vertices are copied into the
    // GL buffer during the call, so the mesh may be rebuilt for the next frame.
    mv_glf_draw(mesh_.vertices().data(), static_cast<int>(mesh_.vertices().size()),
                reinterpret_cast<const uint32_t*>(mesh_.batches().data()),
                static_cast<int>(mesh_.batches().size()), width, height, renderer.clearColor());
    return changed;
}

}  // namespace mv::web
