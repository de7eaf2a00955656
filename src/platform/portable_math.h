#pragma once
// Transcendental functions that give the same bits in every build. The C libraries' sinf, expf, atan2
// and friends differ in their last bits between glibc and emscripten's libc, and game logic (rotations
// that place pieces, easing curves that move them, the camera that maps the pointer) must not: one
// seed plays one game on the desktop and in the browser. These use only +, -, *, / and sqrt in
// double precision, which IEEE 754 rounds the same everywhere, and are accurate to a float's last bit
// or so over the ranges the game uses. Drawing may keep using <cmath>.
namespace mv::portable {

float sin(float radians);
float cos(float radians);
float tan(float radians);
float exp2(float x);
float atan2(float y, float x);
float asin(float x);  // x clamped to [-1, 1]
// base^n for a whole n, by repeated squaring (no library pow).
float powInt(float base, int n);

}  // namespace mv::portable
