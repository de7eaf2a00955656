#pragma once
// What this build was made with: the game's version and its two font files (set in CMakeLists.txt).
namespace mv {

const char* buildVersion();
const char* buildBoldFont();
const char* buildRegularFont();

}  // namespace mv
