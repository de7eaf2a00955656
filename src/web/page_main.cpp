// The game in the browser page: the same Game as the desktop window, driven by requestAnimationFrame
// (by a timer while the page rests, see Pace), fed by the page's pointer events and kept in the
// browser's storage. The frame is drawn by WebGL 2 from the shapes the renderer records (web/gl_frame.h)
// at the canvas's own pixel size (its CSS size at the device pixel ratio), nothing when the frame is
// the same as the last. With --no-gl our rasteriser draws it instead into a pixel buffer of that size
// (the desktop's picture), which the page shows 1:1 through one WebGL 2 texture (the swap of red and
// blue happens in the shader, for free), copying only the rows the rasteriser changed. The game is laid
// out for that size, as the desktop is for its window's.
//
// The page (index.html) owns the canvas, its size and the DOM events; it calls the exported mv_*
// functions below. Everything runs on the browser's main thread.
//
// First deaths go to the hosted database the page's settings name (settings.json beside the page, its
// address overridden by ?db=URL): kept in the browser's storage first, sent from the frame loop.
//
// Sound: the desktop's OpenAL device, on emscripten's OpenAL over Web Audio. A browser lets a page
// sound only after a touch, so the device is opened in the player's first touch (mv_audio_start);
// until then the game runs silent. Each frame's samples are queued from the frame itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include "app/bot.h"
#include "app/game.h"
#include "app/settings.h"
#include "audio/audio_engine.h"
#include "audio/openal_device.h"
#include "board/board_manager.h"
#include "platform/log.h"
#include "platform/snapshot_preferences.h"
#include "platform/node.h"
#include "render/renderer.h"
#include "services/main_loop_database.h"
#include "ui/settings_popup.h"
#include "ui/screen_layout.h"
#include "web/browser_outbox.h"
#include "web/browser_storage.h"
#include "web/death_viewer.h"
#include "web/fetch_http.h"
#include "web/gl_frame.h"
#include "web/pointer_input.h"

namespace {

// Sets up WebGL 2 on #canvas once; false when the browser has none (the page then says so).
// The JavaScript below is not C++.
// clang-format off
EM_JS(int, mv_gl_init, (), {
    const canvas = document.getElementById("canvas");
    const gl = canvas && canvas.getContext("webgl2", {alpha: false, antialias: false, depth: false,
                                                       preserveDrawingBuffer: false});
    if (!gl) return 0;
    if (!Module.mvGlWatched) {
        // A phone may take the GPU from a page (another app, the screen off): the context comes back
        // when the lost one is let go (preventDefault), empty, and the page sets it up again.
        Module.mvGlWatched = true;
        canvas.addEventListener("webglcontextlost", (e) => e.preventDefault());
        canvas.addEventListener("webglcontextrestored", () => Module._mv_gl_restored());
    }
    const shader = (type, text) => {
        const s = gl.createShader(type);
        gl.shaderSource(s, text);
        gl.compileShader(s);
        return s;
    };
    const program = gl.createProgram();
    // (Lines joined with "\n": the macro that carries this code keeps no line breaks.)
    gl.attachShader(program, shader(gl.VERTEX_SHADER, [
        "#version 300 es",
        "out vec2 uv;",
        "void main() {",
        "    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));",
        "    uv = vec2(p.x, 1.0 - p.y);",
        "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);",
        "}"].join("\n")));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, [
        "#version 300 es",
        "precision mediump float;",
        "uniform sampler2D frame;",
        "in vec2 uv;",
        "out vec4 colour;",
        "void main() { colour = vec4(texture(frame, uv).bgr, 1.0); }"].join("\n")));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
        console.warn("WebGL program: " + gl.getProgramInfoLog(program));
        return 0;
    }
    gl.useProgram(program);
    gl.bindVertexArray(gl.createVertexArray());
    const g = {gl: gl, width: 0, height: 0, texture: null};
    // The texture our rasteriser's frames are copied into, for a size (a texture's storage keeps its
    // size: a new one each time). None while WebGL draws the frame itself.
    g.size = (w, h) => {
        if (g.texture) gl.deleteTexture(g.texture);
        g.texture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, g.texture);
        gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, w, h);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        g.width = w;
        g.height = h;
    };
    Module.mvGl = g;
    return 1;
});

EM_JS(void, mv_gl_size, (int width, int height), {
    Module.mvGl.size(width, height);
});

// The canvas's size in pixels, as the page set it.
EM_JS(int, mv_canvas_width, (), { return Module.canvasPixels ? Module.canvasPixels()[0] : 720; });
EM_JS(int, mv_canvas_height, (), { return Module.canvasPixels ? Module.canvasPixels()[1] : 1280; });

// A short vibration, where the device has one (and the page is allowed to: after a first touch).
EM_JS(int, mv_can_vibrate, (), { return typeof navigator.vibrate === "function" ? 1 : 0; });
EM_JS(void, mv_vibrate, (int ms), {
    try { navigator.vibrate(ms); } catch (e) { /* refused: nothing felt */ }
});

// PLAY on the title screen was pressed: the page may go full screen.
EM_JS(void, mv_page_played, (), {
    if (Module.mvPlayed) Module.mvPlayed();
});

// Copies the `count` rectangles (x0, y0, x1, y1: four ints each) of the frame's ARGB pixels (little
// endian: B, G, R, A in memory), rows `width` pixels apart, into the texture and shows it on the whole
// canvas. Nothing when no rectangle changed: the canvas keeps showing the last frame.
EM_JS(void, mv_gl_present, (const uint32_t* pixels, int width, const int32_t* rects, int count), {
    if (count <= 0) return;
    const g = Module.mvGl;
    const gl = g.gl;
    gl.pixelStorei(gl.UNPACK_ROW_LENGTH, width);
    for (let i = 0; i < count; ++i) {
        const r = (rects >> 2) + 4 * i;
        const x0 = HEAP32[r], y0 = HEAP32[r + 1], x1 = HEAP32[r + 2], y1 = HEAP32[r + 3];
        gl.texSubImage2D(gl.TEXTURE_2D, 0, x0, y0, x1 - x0, y1 - y0, gl.RGBA, gl.UNSIGNED_BYTE, HEAPU8,
                         pixels + (y0 * width + x0) * 4);
    }
    gl.pixelStorei(gl.UNPACK_ROW_LENGTH, 0);
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
});

// The frame loop: the next frame at the display's next refresh, or `restMs` milliseconds from now
// while the page rests (mv_loop_wake brings the next refresh back at once). Each calls _mv_frame.
EM_JS(void, mv_loop_start, (), {
    const loop = {timer: 0, refresh: 0};
    const tick = () => {
        loop.timer = 0;
        loop.refresh = 0;
        Module._mv_frame();
    };
    loop.next = (restMs) => {
        if (loop.timer || loop.refresh) return;
        if (restMs > 0) loop.timer = setTimeout(tick, restMs);
        else loop.refresh = requestAnimationFrame(tick);
    };
    loop.wake = () => {
        if (!loop.timer) return;
        clearTimeout(loop.timer);
        loop.timer = 0;
        loop.next(0);
    };
    Module.mvLoop = loop;
    loop.next(0);
});
EM_JS(void, mv_loop_next, (int restMs), { Module.mvLoop.next(restMs); });
EM_JS(void, mv_loop_wake, (), { if (Module.mvLoop) Module.mvLoop.wake(); });

EM_JS(void, mv_page_toast, (const char* text), {
    if (Module.mvToast) Module.mvToast(UTF8ToString(text));
});

EM_JS(void, mv_page_http_done, (int token, int status, const char* body), {
    if (Module.mvHttpDone) Module.mvHttpDone(token, status, UTF8ToString(body));
});

// The settings file the page fetched before starting the game, handed over once and then forgotten by
// the page (it may hold the database token): "v" + its text, "n" for none, "e" + why it could not be
// read. A malloc'd string.
EM_JS(char*, mv_page_settings, (), {
    const s = Module.mvSettings || {};
    delete Module.mvSettings;
    const answer = typeof s.text === "string" ? "v" + s.text : (s.error ? "e" + s.error : "n");
    const size = lengthBytesUTF8(answer) + 1;
    const out = _malloc(size);
    stringToUTF8(answer, out, size);
    return out;
});

EM_JS(void, mv_page_ready, (), {
    if (Module.mvReady) Module.mvReady();
});
// clang-format on

constexpr double MAX_DT = 0.1;
constexpr double SOUND_MS_PER_FRAME = 2;

// The game's sounds, and a short vibration on a merge, a bomb and a game over while the settings'
// switch is on.
class PageSound final : public mv::SoundSink {
  public:
    PageSound(mv::SoundSink& sound, const mv::Preferences* prefs) : sound_(sound), prefs_(prefs) {}
    void play(mv::SoundId id, double value) override {
        sound_.play(id, value);
        const int ms = id == mv::SoundId::Merge ? 20 : id == mv::SoundId::Bomb ? 45 : id == mv::SoundId::GameOver ? 200 : 0;
        if (ms > 0 && prefs_ && mv::SettingsPopup::vibrationOn(*prefs_)) mv_vibrate(ms);
    }
    void frameEnded(float gameDt, float realDt) override { sound_.frameEnded(gameDt, realDt); }
    void setOptions(const mv::SoundOptions& options) override { sound_.setOptions(options); }
    mv::SoundOptions options() const override { return sound_.options(); }

  private:
    mv::SoundSink& sound_;
    const mv::Preferences* prefs_;
};

// While nothing moves on the screen (the board waits for a move, a popup waits for a tap) the page
// rests: instead of at every refresh of the display, which costs the browser work of its own even
// when nothing is drawn, it runs the game twice a second, each time with all the time since the last
// (in steps of at most MAX_DT). It rests once the picture has stood still for half a second of the
// game's time (not the clock's: a page slowed down by a busy phone pauses no animation into a rest)
// and nobody has touched the screen for a second; whatever moves, however small, is drawn at every
// refresh. A second and a half without a touch in which no frame changed more than a hundredth of
// the screen, the idle animations come to rest too, so that the picture stands still. While music plays
// the frames keep the display's rate (its samples are made frame by frame, a few tens of
// milliseconds ahead), but the idle animations still come to rest and nothing is drawn anew. A
// touch, a resize, the page coming back or any change of the picture ends the rest at once.
struct Pace {
    static constexpr double REST_AFTER_MS = 1000;
    static constexpr double HOLD_IDLE_AFTER_MS = 1500;
    static constexpr double STILL_AFTER_S = 0.5;
    static constexpr int STILL_FRAME_MS = 500;
    double touchedAt = 0;   // the last touch (emscripten_get_now())
    double quietSince = 0;  // the last touch or large change
    double stillFor = 0;    // game seconds since the picture last changed
    int nextMs = 0;         // until the next frame; 0: the display's next refresh
    // After each frame, which ran the game for `gameDt` seconds.
    void frameDone(double now, double gameDt, bool touched, size_t changedPixels, size_t screenPixels,
                   bool music) {
        if (touched) touchedAt = now;
        if (touched || changedPixels * 100 > screenPixels) quietSince = now;
        stillFor = changedPixels > 0 ? 0 : stillFor + gameDt;
        const bool rest = !music && now - touchedAt >= REST_AFTER_MS && stillFor >= STILL_AFTER_S;
        nextMs = rest ? STILL_FRAME_MS : 0;
    }
    bool holdIdle(double now) const { return now - quietSince >= HOLD_IDLE_AFTER_MS; }
    // The frame it brings at once still gets the time since the last resting one, in steps.
    void wake(double now) {
        touchedAt = quietSince = now;
        stillFor = 0;
        mv_loop_wake();
    }
};

struct Page {
    std::shared_ptr<mv::SnapshotPreferences> store;
    // Made a little each frame from the second frame on, so that they cost the first frame nothing.
    mv::audio::SoundBank sounds{mv::audio::SoundBank::Later{}};
    // Before the game, which sounds into it: silent until the first touch.
    mv::audio::AudioEngine sound{std::make_unique<mv::audio::SilentDevice>(), sounds};
    bool audioStarted = false;
    std::unique_ptr<PageSound> feel;  // the sound and the vibrations, handed to the game
    std::unique_ptr<mv::Game> game;
    std::unique_ptr<mv::Bot> bot;
    mv::SceneRenderer renderer;
    std::unique_ptr<mv::web::GlFrame> gl;  // WebGL draws the recorded frame (--no-gl: our rasteriser)
    int width = 0, height = 0;  // the canvas's pixels
    std::vector<uint32_t> pixels;
    bool titleShown = false;  // the title screen was up in the last frame
    mv::PointerInput pointer;
    std::shared_ptr<mv::FetchHttpClient> http = std::make_shared<mv::FetchHttpClient>();
    std::shared_ptr<mv::MainLoopDatabase> database;  // none: first deaths stay in the page's memory
    bool autoplay = false;
    bool hidden = false;
    Pace pace;
    double lastTime = 0;
    double frameMs[1024] = {};  // the work of the last frames (game + drawing + upload), a ring
    uint32_t frameCount = 0;
    uint32_t presented = 0;  // frames that changed the picture on the canvas
    std::string answer;  // the last text handed to the page
};
std::unique_ptr<Page> page;  // lives as long as the page

void frame() {
    const double now = emscripten_get_now();
    double dt = page->lastTime > 0 ? (now - page->lastTime) / 1000.0 : 1.0 / 60.0;
    page->lastTime = now;
    if (page->database) page->database->pump();
    if (page->hidden) return;
    // A resting page's frames come seldom: the game gets the time since the last in steps.
    const int steps = page->pace.nextMs > 0 ? std::clamp(static_cast<int>(std::ceil(dt / MAX_DT)), 1, 8) : 1;
    dt = std::clamp(dt / steps, 0.0, MAX_DT);
    mv::Game* shown = page->game.get();
    bool touched = false;
    page->game->scene().holdIdleAnimations = page->pace.holdIdle(now);
    for (int step = 0; step < steps; ++step) {
        if (mv::web::deathViewerOn()) {  // a replay instead of the game; nothing to draw under the list
            shown = mv::web::deathViewerGame();
            if (!shown) return;
            mv::web::deathViewerFrame(static_cast<float>(dt));
        } else {
            const mv::InputSnapshot input =
                page->autoplay ? page->bot->nextInput() : page->pointer.takeFrame();
            touched = touched || !input.touches.empty() || input.mouseWentDown || input.mouseHeld ||
                      input.mouseWentUp || !input.keysDown.empty();
            page->game->frame(static_cast<float>(dt), input);
        }
    }
    // A replay is laid out for the canvas as the game is.
    if (shown->width() != page->width || shown->height() != page->height) shown->resize(page->width, page->height);
    // PLAY closes the title screen; the page hears it right after (the tap's user activation holds).
    const mv::Node* title = page->game->scene().root().find("ScreenLayer/TitleScreen");
    const bool titleShown = title && title->activeInHierarchy();
    if (page->titleShown && !titleShown) mv_page_played();
    page->titleShown = titleShown;
    // What the canvas shows anew (WebGL tells only how many pixels).
    std::span<const mv::Rasteriser::Rect> changed;
    size_t glChanged = 0;
    if (page->gl) {
        glChanged = page->gl->draw(page->renderer, shown->scene(), page->width, page->height);
    } else {
        page->renderer.draw(shown->scene(),
                            mv::PixelTarget{page->pixels.data(), page->width, page->height, page->width * 4,
                                            /*retained=*/true});
        changed = page->renderer.rasteriser().changed();
        static_assert(sizeof(mv::Rasteriser::Rect) == 4 * sizeof(int32_t));
        mv_gl_present(page->pixels.data(), page->width, reinterpret_cast<const int32_t*>(changed.data()),
                      static_cast<int>(changed.size()));
    }
    if (!changed.empty() || glChanged > 0) ++page->presented;
    if (page->frameCount == 1) page->renderer.prepareFonts();
    // The sounds are made a voice at a time, about two milliseconds' worth a frame.
    if (page->frameCount > 1)
        for (const double until = emscripten_get_now() + SOUND_MS_PER_FRAME; page->sounds.makeNext();)
            if (emscripten_get_now() >= until) break;
    page->frameMs[page->frameCount++ % 1024] = emscripten_get_now() - now;
    size_t changedPixels = glChanged;
    for (const mv::Rasteriser::Rect& r : changed)
        changedPixels += static_cast<size_t>(r.x1 - r.x0) * static_cast<size_t>(r.y1 - r.y0);
    const bool music = page->audioStarted && !page->sound.device().silent() && page->sound.options().musicOn;
    page->pace.frameDone(now, dt * steps, touched, changedPixels,
                         static_cast<size_t>(page->width) * static_cast<size_t>(page->height), music);
}

mv::Vec2 gamePoint(float x, float y) {
    // The page hands positions as fractions of the canvas (0..1, y down).
    return {x * static_cast<float>(page->width), (1.0f - y) * static_cast<float>(page->height)};
}

void setSize(int width, int height) {
    page->width = std::max(width, 1);
    page->height = std::max(height, 1);
    if (page->gl) return;  // WebGL fills the canvas: no pixels of ours, no texture for them
    page->pixels.assign(static_cast<size_t>(page->width) * static_cast<size_t>(page->height), 0);
    page->renderer.rasteriser().forgetTarget();
    mv_gl_size(page->width, page->height);
}

}  // namespace

extern "C" {

// One frame, called by the page's frame loop (mv_loop_start), which it then tells when the next is due.
EMSCRIPTEN_KEEPALIVE void mv_frame() {
    frame();
    mv_loop_next(page->pace.nextMs);
}

// Pointer events of the first finger or the mouse: phase 0 down, 1 move, 2 up, 3 cancel.
EMSCRIPTEN_KEEPALIVE void mv_pointer(int phase, int id, float x, float y) {
    if (!page) return;
    page->pace.wake(emscripten_get_now());
    const mv::Vec2 at = gamePoint(x, y);
    switch (phase) {
        case 0:
            page->pointer.down(id, at);
            break;
        case 1:
            page->pointer.move(id, at);
            break;
        default:
            page->pointer.up(id, at, phase == 3);
            break;
    }
}

// The page went to the background (tab switched, phone locked) or came back. The game hears its
// pause, and the game is saved on the way out: a hidden page may be closed without notice.
EMSCRIPTEN_KEEPALIVE void mv_visibility(int hidden) {
    if (!page || (hidden != 0) == page->hidden) return;
    page->hidden = hidden != 0;
    if (page->hidden) page->pointer.cancel();
    for (auto& listener : page->game->scene().pauseListeners) listener(page->hidden);
    if (page->hidden) page->store->flush();
    page->lastTime = 0;  // no jump of game time over the pause
    // The browser may have let the canvas's picture go meanwhile: the next frame shows all of it.
    if (!page->hidden) {
        page->renderer.rasteriser().forgetTarget();
        page->pace.wake(emscripten_get_now());
    }
}

// The canvas's WebGL context came back after it was lost: everything on the GPU is gone. It is set
// up again and the next frame is drawn whole.
EMSCRIPTEN_KEEPALIVE void mv_gl_restored() {
    if (!page || !mv_gl_init()) return;
    mv::logLine("The WebGL context came back; drawing the frame again");
    if (page->gl) page->gl = mv::web::GlFrame::start(page->renderer);
    if (!page->gl) {
        page->renderer.rasteriser().setRecordOnly(false);
        setSize(page->width, page->height);
    }
    page->renderer.rasteriser().forgetTarget();
    page->pace.wake(emscripten_get_now());
}

// The player's first touch (or key): the browser now allows sound, so the sound output is opened,
// once. Called from inside the touch's event, where a new audio context may start playing. Without
// Web Audio the game stays silent (and says so once in the log).
EMSCRIPTEN_KEEPALIVE void mv_audio_start() {
    if (!page || page->audioStarted) return;
    page->audioStarted = true;
    page->sound.setDevice(mv::audio::openSoundOutput());
    page->pace.wake(emscripten_get_now());
}

// {level, turn, star, ..., frames, presented (frames that changed the canvas), restMs (0: at the
// display's rate), audio: {started, silent, samplesQueued}} of the running game, as JSON.
EMSCRIPTEN_KEEPALIVE const char* mv_state() {
    if (!page) return "{}";
    const mv::BoardManager& b = page->game->board();
    mv::audio::AudioDevice& out = page->sound.device();
    nlohmann::json s{{"level", b.level},
                     {"turn", b.turn},
                     {"star", b.star},
                     {"power", b.currentPow},
                     {"playTime", b.playTime},
                     {"frames", page->game->frames()},
                     {"presented", page->presented},
                     {"restMs", page->pace.nextMs},
                     {"locking", b.locking},
                     {"audio",
                      {{"started", page->audioStarted},
                       {"silent", out.silent()},
                       {"samplesQueued", out.samplesQueued()}}}};
    page->answer = s.dump();
    return page->answer.c_str();
}

// The move the bot would make now, as the finger's path in fractions of the canvas (y down):
// {"press": [x, y], "release": [x, y]}, or null while there is none. For the page's tests.
EMSCRIPTEN_KEEPALIVE const char* mv_suggest_drag() {
    if (!page) return "null";
    const std::optional<mv::BotMove> move = page->bot->chooseMove();
    const std::optional<mv::BotDrag> drag = move ? page->bot->dragFor(*move) : std::nullopt;
    if (!drag) return "null";
    auto fraction = [](mv::Vec2 p) {
        return nlohmann::json::array(
            {p.x / static_cast<float>(page->width), 1.0f - p.y / static_cast<float>(page->height)});
    };
    page->answer =
        nlohmann::json{{"press", fraction(drag->press)}, {"release", fraction(drag->release)}}.dump();
    return page->answer.c_str();
}

// The canvas got a new size in pixels (a rotation, a resize of the window): the game is laid out
// for it from the next frame on.
EMSCRIPTEN_KEEPALIVE void mv_resize(int width, int height) {
    if (!page || (width == page->width && height == page->height)) return;
    setSize(width, height);
    page->game->resize(page->width, page->height);
    page->pace.wake(emscripten_get_now());
}

// What the screen shows of texts and buttons, in canvas pixels with y down: {"width", "height",
// "texts": [{name, text, x, y, px, number}], "buttons": [{name, x, y, w, h}]} (x and y the middle).
// For the page's checks that everything is large enough to read and to touch.
EMSCRIPTEN_KEEPALIVE const char* mv_layout() {
    if (!page) return "{}";
    const mv::LaidOut laid = mv::describeLayout(page->game->scene());
    const float h = static_cast<float>(page->height);
    nlohmann::json texts = nlohmann::json::array(), buttons = nlohmann::json::array();
    for (const mv::LaidOutText& t : laid.texts)
        texts.push_back({{"name", t.name}, {"text", t.text}, {"x", t.centre.x}, {"y", h - t.centre.y},
                         {"px", t.px}, {"number", t.number}});
    for (const mv::LaidOutButton& b : laid.buttons)
        buttons.push_back({{"name", b.name}, {"x", b.centre.x}, {"y", h - b.centre.y}, {"w", b.half.x * 2},
                           {"h", b.half.y * 2}});
    page->answer = nlohmann::json{{"width", page->width}, {"height", page->height}, {"texts", texts},
                                  {"buttons", buttons}}
                       .dump();
    return page->answer.c_str();
}

// A GET through the game's HTTP client; the page hears Module.mvHttpDone(token, status, body). The
// page's own check of the network seam (status 0: no answer).
EMSCRIPTEN_KEEPALIVE void mv_http_get(const char* url, int token) {
    if (!page) return;
    // Only a base address parses as a server; the rest of the address is the target.
    const std::string whole = url;
    const size_t hostAt = whole.find("://");
    const size_t pathAt = whole.find('/', hostAt == std::string::npos ? 0 : hostAt + 3);
    const mv::UrlParse server = mv::parseBaseUrl(whole.substr(0, pathAt));
    if (!server.url) {
        mv_page_http_done(token, 0, ("not an address: " + server.error).c_str());
        return;
    }
    mv::HttpRequest request;
    request.method = "GET";
    request.server = *server.url;
    request.target = pathAt == std::string::npos ? "/" : whole.substr(pathAt);
    page->http->send(std::move(request), [token](mv::HttpResponse r) {
        mv_page_http_done(token, r.status, r.status ? r.body.c_str() : r.error.c_str());
    });
}

// {"database": address or null, "held" (kept until the settings can be read), "delivered", "failed",
// "dropped", "retries", "pending"} of the first-death uploads, as JSON.
EMSCRIPTEN_KEEPALIVE const char* mv_uploads() {
    if (!page) return "{}";
    nlohmann::json u{{"database", nullptr}, {"held", false}};
    if (page->database) {
        const mv::UploadStats st = page->database->stats();
        const std::string where = page->database->describe();
        u = {{"database", where.empty() ? nlohmann::json() : nlohmann::json(where)},
             {"held", page->database->holding()},
             {"delivered", st.delivered},
             {"failed", st.failed},
             {"dropped", st.dropped},
             {"retries", st.retries},
             {"pending", st.pending}};
    }
    page->answer = u.dump();
    return page->answer.c_str();
}

// Milliseconds of work of the last `count` frames (at most 1024), oldest first, as JSON.
EMSCRIPTEN_KEEPALIVE const char* mv_frame_times(int count) {
    if (!page) return "[]";
    const uint32_t n =
        std::min<uint32_t>({static_cast<uint32_t>(std::max(count, 0)), page->frameCount, 1024u});
    nlohmann::json times = nlohmann::json::array();
    for (uint32_t i = page->frameCount - n; i < page->frameCount; ++i)
        times.push_back(page->frameMs[i % 1024]);
    page->answer = times.dump();
    return page->answer.c_str();
}

}  // extern "C"

namespace {

std::string takeString(char* answer) {
    std::unique_ptr<char, decltype(&std::free)> owned(answer, &std::free);
    return owned ? std::string(owned.get()) : std::string("n");
}

// The hosted database the page's settings name, or none; `adUnits` from the settings file when it
// names them. A setting that cannot be used is a clear message in the console, and the game plays on
// with its records kept in the page.
std::shared_ptr<mv::MainLoopDatabase> openPageDatabase(const std::string& databaseUrl,
                                                       std::shared_ptr<mv::AsyncHttpClient> http,
                                                       std::optional<mv::AdUnitIds>& adUnits) {
    const std::string settingsText = takeString(mv_page_settings());
    mv::Settings settings;
    std::string error;
    // Unread settings (offline, a server error) may name a database: first deaths wait in the
    // browser's storage for a visit that reads them.
    const bool unread = settingsText[0] == 'e';
    if (unread && databaseUrl.empty())
        mv::logWarn("settings.json could not be read ({}); first deaths wait in this browser until it can be",
                    settingsText.substr(1));
    if (settingsText[0] == 'v') {
        std::optional<mv::Settings> read =
            mv::readSettingsText(settingsText.substr(1), "settings.json", error);
        if (!read) {
            mv::logWarn("{}; first deaths stay in this page", error);
            return nullptr;
        }
        settings = std::move(*read);
        adUnits = settings.adUnits;
    }
    if (!databaseUrl.empty()) {
        settings.databaseUrl = mv::readDatabaseUrlSetting(databaseUrl, "?db=", error);
        if (!settings.databaseUrl) {
            mv::logWarn("{}; first deaths stay in this page", error);
            return nullptr;
        }
    }
    if (!settings.databaseUrl && !unread) return nullptr;
    mv::UploadPolicy policy;
    if (settings.databaseUrl) policy.url = *settings.databaseUrl;  // none: held
    policy.auth = settings.databaseAuth;
    if (settings.databaseUrl) mv::logLine("First deaths go to {}", settings.describeDatabase());
    return std::make_shared<mv::MainLoopDatabase>(
        std::move(policy), std::make_shared<mv::BrowserOutboxStore>("mergevolley.outbox"), std::move(http),
        [] { return emscripten_get_now() / 1000.0; });
}

}  // namespace

// Arguments from the page: --seed N (a game of its own with that seed), --play-time P (a new game
// is the P-th), --autoplay, --bot greedy|random|spender (the bot's way of playing), --database-url URL,
// --deaths [--death PATH] (the death viewer instead of the game), and --no-gl (the frame drawn by our
// rasteriser instead of WebGL: the desktop's picture, for comparisons).
int main(int argc, char** argv) {
    uint64_t seed = 0;
    int playTime = 0;
    bool autoplay = false;
    mv::BotStrategy strategy = mv::BotStrategy::Greedy;
    std::string databaseUrl;
    bool deaths = false;  // the death viewer (--death PATH: replay that one at once)
    std::string death;
    bool gl = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        if (a == "--play-time" && i + 1 < argc) playTime = std::clamp(std::atoi(argv[++i]), 0, 1000000);
        if (a == "--autoplay") autoplay = true;
        if (a == "--bot" && i + 1 < argc) strategy = mv::parseBotStrategy(argv[++i]).value_or(strategy);
        if (a == "--database-url" && i + 1 < argc) databaseUrl = argv[++i];
        if (a == "--deaths") deaths = true;
        if (a == "--death" && i + 1 < argc) death = argv[++i];
        if (a == "--no-gl") gl = false;
    }
    const int width = std::max(mv_canvas_width(), 1), height = std::max(mv_canvas_height(), 1);
    if (!mv_gl_init()) {
        mv::logWarn("WebGL 2 is not available");
        return 1;
    }
    page = std::make_unique<Page>();
    if (gl && !(page->gl = mv::web::GlFrame::start(page->renderer)))
        mv::logWarn("The frame cannot be drawn by WebGL here; the rasteriser draws it");
    setSize(width, height);
    page->autoplay = autoplay;
    std::optional<mv::AdUnitIds> adUnits;
    if (deaths)  // a designer's page: it reads the database and plays nothing of its own
        mv::web::startDeathViewer(takeString(mv_page_settings()), databaseUrl, page->http, death);
    else
        page->database = openPageDatabase(databaseUrl, page->http, adUnits);
    // A seed asked for in the address is a game of its own, kept apart from the player's own game.
    const std::string key = seed ? "mergevolley.seed." + std::to_string(seed) : std::string("mergevolley");
    page->store = std::make_shared<mv::SnapshotPreferences>(std::make_unique<mv::BrowserStorage>(key));
    bool toastShown = false;
    page->store->onWriteFailure = [toastShown](const std::string& reason) mutable {
        if (toastShown) return;  // once per visit: the game keeps running and tries again each turn
        toastShown = true;
        mv_page_toast("Your progress cannot be saved in this browser (storage is full or blocked)");
    };
    mv::GameOptions go;
    // Without one, every new player gets a game of their own.
    go.seed = seed ? seed : 1 + static_cast<uint64_t>(emscripten_random() * 1e9);
    go.playTime = playTime;
    go.width = page->width;
    go.height = page->height;
    // The player's own game opens on the title screen, as on the desktop; a game of a seed of its own
    // (a shared link, the tests) and the bot's go straight to the board.
    go.showTitle = !seed && !autoplay;
    page->feel = std::make_unique<PageSound>(page->sound, page->store.get());
    go.sound = page->feel.get();
    go.vibration = mv_can_vibrate() != 0;
    go.database = page->database;
    go.adUnits = adUnits;
    page->game = std::make_unique<mv::Game>(go, page->store);
    page->bot = std::make_unique<mv::Bot>(*page->game, strategy, go.seed);
    mv_page_ready();
    page->pace.wake(emscripten_get_now());
    mv_loop_start();
    return 0;
}
