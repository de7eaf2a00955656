/*
 * Lets unique_ptr free SDL objects with the matching SDL call, chosen by pointer type.
 * SDL_DestroyRenderer also frees the renderer's textures, so a TexturePtr must be gone before its
 * RendererPtr.
 */
#pragma once
// Owning handles for SDL objects.
#include <memory>

#include <SDL.h>

namespace mv {

struct SdlDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SdlDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter>;

}  // namespace mv
