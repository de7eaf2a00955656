#pragma once
// The game's two build switches, false in a normal build and set before a scene is made: analytics
// are not sent while debugging, and the marketing build shows no advertisements and pays every reward
// at once. The board and the services both read them; the board's class names them too, as
// BoardManager::DEBUGGING and BoardManager::MARKETINNG_MODE.

namespace mv {

struct GameSwitches {
    static inline bool DEBUGGING = false;
    static inline bool MARKETINNG_MODE = false;
};

}  // namespace mv
