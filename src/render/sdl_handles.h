#pragma once
// Owning handles for SDL objects, and the process-wide SDL_ttf start-up that drawing needs.
#include <memory>

#include <SDL.h>
#include <SDL_ttf.h>

namespace mv {

struct SdlDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SdlDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter>;
using FontPtr = std::unique_ptr<TTF_Font, SdlDeleter>;

// The smallest rectangle holding every pixel with some alpha (ARGB8888 surfaces); empty (w = 0) for an
// image without ink. Drawing only this part of a glyph or label saves blending its clear margins.
SDL_Rect inkBounds(SDL_Surface* s);

// Holds SDL_ttf initialised while alive (counted, so nested holders are fine).
class TtfSession {
  public:
    TtfSession() : ok_(TTF_Init() == 0) {}
    ~TtfSession() {
        if (ok_) TTF_Quit();
    }
    TtfSession(const TtfSession&) = delete;
    TtfSession& operator=(const TtfSession&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

}  // namespace mv
