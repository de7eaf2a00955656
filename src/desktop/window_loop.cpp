/*
 * Runs the game in an SDL window, turning a FrameSource's scene into presented pixels until
 * something asks to stop. Start-up acquires video, window and renderer in turn and returns 1 when
 * one of them fails. Each pass of the loop then settles the view size, feeds SDL events to the
 * input accumulator, hands the source a time step with the input snapshot, and rasterises the
 * scene into a texture that SDL scales to the window. The optional developer panel sees events
 * before the game does and is drawn over the finished picture. Pause changes travel separately,
 * through the scene's listeners.
 */
#include "desktop/window_loop.h"

#include <algorithm>
#include <memory>

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "desktop/input_accumulator.h"
#include "desktop/sdl_handles.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "render/renderer.h"

namespace mv {

namespace {

constexpr float MAX_DT = 0.1f;  // a stall (dragging the window, a breakpoint) must not jump the game
constexpr double CAPPED_FRAME = 1.0 / 60.0;

// Holds SDL's video and event subsystems for as long as the object lives. SDL counts subsystem
// starts, so the destructor gives back only a start that succeeded; an unmatched quit could end a
// use begun elsewhere.
class SdlVideo {
  public:
    SdlVideo() : ok_(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {}
    ~SdlVideo() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    // A copy would quit the subsystems a second time for a single start.
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

// Owns the Dear ImGui context and its two SDL backends. The context must exist before the backends
// start and outlast their shutdown, so the destructor runs in reverse order. The window and
// renderer passed in are borrowed and must outlive the panel.
class DevPanel {
  public:
    DevPanel(SDL_Window* window, SDL_Renderer* renderer) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini next to the game
        ImGui::StyleColorsDark();
        ImGui_ImplSDL2_InitForSDLRenderer(window);
        ImGui_ImplSDLRenderer_Init(renderer);
    }
    ~DevPanel() {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    DevPanel(const DevPanel&) = delete;
    DevPanel& operator=(const DevPanel&) = delete;

    // Builds and draws one panel frame. The source's devPanel() runs between Begin and End, so the
    // widgets it submits land in this window by default. Call it after the game picture is copied
    // and before presenting, or the picture would cover the panel.
    void draw(FrameSource& source, float pixelScaleX, float pixelScaleY) {
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // The backend asks GL for the drawable size, which a non-GL renderer may not report.
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(pixelScaleX, pixelScaleY);
        ImGui::NewFrame();
        // Only a starting position: the panel can be dragged afterwards, and with no ini file it
        // starts here again on the next run.
        ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowBgAlpha(0.8f);
        ImGui::Begin("Developer", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        const float fps = ImGui::GetIO().Framerate;
        ImGui::Text("%.1f fps (%.2f ms)", fps, fps > 0 ? 1000.0f / fps : 0.0f);
        source.devPanel();
        ImGui::End();
        ImGui::Render();
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    }

    // Both queries read the current ImGui context, so they may be called only while a DevPanel
    // exists.
    static bool wantsMouse() { return ImGui::GetIO().WantCaptureMouse; }
    static bool wantsKeyboard() { return ImGui::GetIO().WantCaptureKeyboard; }
};

bool isMouseEvent(Uint32 type) {
    return type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP || type == SDL_MOUSEMOTION ||
           type == SDL_MOUSEWHEEL;
}
bool isKeyEvent(Uint32 type) {
    return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_TEXTINPUT;
}

// A portrait window taller than the screen is shrunk, keeping its shape.
void fitToDisplay(int& w, int& h) {
    SDL_Rect usable;
    // Without usable bounds the requested size stands.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    // The tighter side decides, with a 5% margin, and the 1.0 stops a small window from being
    // enlarged. For 720x1280 on a usable 1920x1000 the ratios are 2.53 and 0.742, so the window
    // becomes 534x950.
    const float k = std::min({1.0f, 0.95f * static_cast<float>(usable.w) / static_cast<float>(w),
                              0.95f * static_cast<float>(usable.h) / static_cast<float>(h)});
    w = std::max(1, static_cast<int>(static_cast<float>(w) * k));
    h = std::max(1, static_cast<int>(static_cast<float>(h) * k));
}

}  // namespace

// The locals depend on their order: they are destroyed in reverse, so the texture and panel of the
// inner block go before the renderer, the renderer before the window, and the window before video
// shuts down.
int runWindow(FrameSource& source, const WindowOptions& options) {
    // Must come before video starts, because SDL reads this hint during that initialisation.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");  // real pixels on Windows too
    SdlVideo video;
    if (!video.ok()) {
        logWarn("Cannot start SDL video: {}", SDL_GetError());
        return 1;
    }
    // At least 1, since fitToDisplay divides by both sides.
    int w = std::max(options.width, 1), h = std::max(options.height, 1);
    fitToDisplay(w, h);
    WindowPtr window(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window) {
        logWarn("Cannot open the window: {}", SDL_GetError());
        return 1;
    }
    const Uint32 vsyncFlag = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    RendererPtr renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED | vsyncFlag));
    if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer) {
        logWarn("Cannot create a renderer: {}", SDL_GetError());
        return 1;
    }
    const bool logical = options.logicalWidth > 0 && options.logicalHeight > 0;
    if (logical) SDL_RenderSetLogicalSize(renderer.get(), options.logicalWidth, options.logicalHeight);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer.get(), &info);
    // Read back from the renderer instead of trusting the option: the request may not be honoured,
    // and the software fallback does not ask for vsync.
    const bool vsyncActive = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    logLine("Renderer {} (vsync {})", info.name ? info.name : "?", vsyncActive ? "on" : "off");
    SDL_DisplayMode mode{};
    // SDL reports a rate of 0 when it is unspecified; 60 then keeps the division below valid.
    const int refresh =
        SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    const double displayPeriod = 1.0 / refresh;

    {
        // The game's own rasteriser draws the frame into a streaming texture the size of the game's
        // screen; SDL only scales it to the window (letterboxed with a logical size) and presents it.
        auto sceneRenderer = std::make_unique<SceneRenderer>();
        TexturePtr frameTexture;
        int textureW = 0, textureH = 0;
        std::unique_ptr<DevPanel> panel;
        if (options.dev) panel = std::make_unique<DevPanel>(window.get(), renderer.get());

        InputAccumulator input;
        bool paused = false;
        // Passes on changes only. Minimising and entering the background can both be reported for
        // one interruption, and the listeners then hear a single pause.
        auto setPaused = [&](bool p) {
            if (p == paused) return;
            paused = p;
            for (auto& listener : source.scene().pauseListeners) listener(p);
        };

        const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
        Uint64 last = SDL_GetPerformanceCounter();
        bool firstFrame = true;
        bool running = true;
        int frames = 0;
        // No real size equals -1, so the first pass sets the camera and calls viewSize before the
        // source's first frame.
        int viewW = -1, viewH = -1;
        while (running) {
            const Uint64 frameStart = SDL_GetPerformanceCounter();
            int pw = 0, ph = 0, ww = 0, wh = 0;
            SDL_GetRendererOutputSize(renderer.get(), &pw, &ph);
            SDL_GetWindowSize(window.get(), &ww, &wh);
            if (logical) {
                // SDL hands the pointer over in logical coordinates already.
                pw = ww = options.logicalWidth;
                ph = wh = options.logicalHeight;
            }
            input.setView(pw, ph, ww, wh);
            if (pw != viewW || ph != viewH) {
                viewW = pw;
                viewH = ph;
                Camera& cam = source.scene().camera();
                cam.screenWidth = std::max(pw, 1);
                cam.screenHeight = std::max(ph, 1);
                source.viewSize(pw, ph);
            }

            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (panel) {
                    ImGui_ImplSDL2_ProcessEvent(&e);
                    // Clicks on the panel stay there, but a drag the game owns still ends in the game.
                    if (isMouseEvent(e.type) && DevPanel::wantsMouse() && !input.mouseHeld()) continue;
                    if (isKeyEvent(e.type) && DevPanel::wantsKeyboard()) continue;
                }
                switch (e.type) {
                    case SDL_QUIT:
                        running = false;
                        break;
                    case SDL_WINDOWEVENT:
                        if (e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
                        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) setPaused(true);
                        if (e.window.event == SDL_WINDOWEVENT_RESTORED) setPaused(false);
                        break;
                    case SDL_APP_WILLENTERBACKGROUND:
                        setPaused(true);
                        break;
                    case SDL_APP_DIDENTERFOREGROUND:
                        setPaused(false);
                        break;
                    default:
                        break;
                }
                input.handle(e);
            }
            // Closing the window skips the rest of the pass, so the source gets no further frame.
            if (!running) break;

            const Uint64 now = SDL_GetPerformanceCounter();
            float dt =
                firstFrame ? 1.0f / 60.0f : static_cast<float>(static_cast<double>(now - last) / frequency);
            // A two-second stall reaches the game as 0.1 s; the rest of that time is dropped, not
            // caught up later.
            dt = std::clamp(dt, 0.0f, MAX_DT);
            last = now;
            firstFrame = false;

            // Called while paused too; the pause itself reaches the game only through the
            // listeners.
            source.frame(dt, input.takeFrame());
            // Also true after a failed creation, so that is tried again on the next frame.
            if (!frameTexture || textureW != pw || textureH != ph) {
                frameTexture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                                     SDL_TEXTUREACCESS_STREAMING, std::max(pw, 1),
                                                     std::max(ph, 1)));
                textureW = pw;
                textureH = ph;
                if (!frameTexture) logWarn("Cannot create the frame texture: {}", SDL_GetError());
            }
            // Black shows in the letterbox bars, and across the whole window when the texture
            // cannot be created or locked.
            SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
            SDL_RenderClear(renderer.get());
            void* pixels = nullptr;
            int pitch = 0;
            // A locked streaming texture need not hold the previous picture, and its pitch, in
            // bytes, may exceed width * 4. Unlocking hands the new pixels to SDL, so it must
            // precede the copy.
            if (frameTexture && SDL_LockTexture(frameTexture.get(), nullptr, &pixels, &pitch) == 0) {
                sceneRenderer->draw(source.scene(), PixelTarget{static_cast<uint32_t*>(pixels),
                                                                std::max(pw, 1), std::max(ph, 1), pitch});
                SDL_UnlockTexture(frameTexture.get());
                SDL_RenderCopy(renderer.get(), frameTexture.get(), nullptr, nullptr);
            }
            if (panel)
                panel->draw(source, ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f,
                            wh > 0 ? static_cast<float>(ph) / static_cast<float>(wh) : 1.0f);
            SDL_RenderPresent(renderer.get());
            // The moment a start-up is timed to (with --verbose).
            if (frames == 0) logLine("First frame shown");

            // Without vsync, cap near 60 fps. Some renderers claim vsync without waiting (software ones
            // on a plain window surface): a frame far shorter than the display's period means that.
            const double spent = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) / frequency;
            // At 60 Hz with vsync reported, a pass of 2 ms is under half the 16.7 ms period, so it
            // sleeps 14 ms; one of 16 ms evidently waited and is left alone. With vsync off, 5 ms
            // of work sleeps 11 ms. The cast drops the fraction, so the requested sleep never
            // exceeds the budget.
            const double budget = vsyncActive ? displayPeriod : CAPPED_FRAME;
            if (!vsyncActive || paused || spent < 0.5 * displayPeriod) {
                if (spent < budget) SDL_Delay(static_cast<Uint32>((budget - spent) * 1000.0));
            }
            // Counted after presenting, so maxFrames = 1 still shows one complete frame.
            ++frames;
            // Escape goes to the game (its settings ask before quitting); closing the window quits.
            if (source.wantsQuit() || (options.maxFrames > 0 && frames >= options.maxFrames)) running = false;
        }
        // The game hears a last pause, as on a phone, so it can store what it must.
        setPaused(true);
    }
    return 0;
}

}  // namespace mv
