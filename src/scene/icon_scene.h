#pragma once
// The app icon as a scene (drawn by the game's own renderer, at build time, for the installable page):
// a shooter of power 2 under a runner, on the slots' green, inside the safe circle of a maskable icon.
namespace mv {

class Scene;

// Builds the icon into an empty scene, in screen space for a `size` x `size` picture.
void buildIconScene(Scene& scene, int size);

}  // namespace mv
