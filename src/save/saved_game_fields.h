#pragma once
// The board's single numbers in the saved game: one row each drives both saving and loading, so a
// number cannot be saved and never loaded. A stored value outside [lo, hi] is damaged and reads as
// absent; an absent value gives `def`, or keeps the new board's own value where `keep` is set.
#include <span>

#include "board/board_manager.h"

namespace mv {

struct SavedIntField {
    const char* key;  // after the board's tag
    int BoardManager::*member;
    int def;
    int lo;
    int hi;
    bool keep = false;
};

std::span<const SavedIntField> savedIntFields();

}  // namespace mv
