/*
 * Gives the scene code one shared set of fixed colours, written as red, green, blue and alpha
 * between 0 and 1. As inline constexpr values they can be included in many source files and still
 * be single objects that need no start-up code. An alpha below 1, as in GLASS or HIGHLIGHT, marks
 * a see-through colour. Shooter colours are not named one by one: shooterColor turns a power into
 * an index in its own table.
 */
#pragma once
// The game's colours: runners, bosses, pickups and shooter powers tell apart at a glance.
#include "platform/render_data.h"

namespace mv::palette {

inline constexpr Color BACKGROUND{0.11f, 0.13f, 0.20f, 1};
inline constexpr Color GROUND{0.28f, 0.33f, 0.42f, 1};
inline constexpr Color SLOT_GROUND{0.20f, 0.42f, 0.36f, 1};
inline constexpr Color START_SLOT{0.55f, 0.47f, 0.22f, 1};
inline constexpr Color RUNNER{0.86f, 0.30f, 0.27f, 1};
inline constexpr Color BOSS{0.62f, 0.26f, 0.75f, 1};
inline constexpr Color BIG_BOSS{0.45f, 0.08f, 0.16f, 1};
inline constexpr Color KEY{0.98f, 0.78f, 0.18f, 1};
inline constexpr Color STAR{1.00f, 0.92f, 0.35f, 1};
inline constexpr Color GLASS{0.75f, 0.90f, 1.00f, 0.35f};
inline constexpr Color GIFT_VARIANTS[3] = {
    {0.93f, 0.35f, 0.55f, 1}, {0.35f, 0.80f, 0.45f, 1}, {0.35f, 0.55f, 0.95f, 1}};
inline constexpr Color BULLET{1.00f, 0.95f, 0.55f, 1};
inline constexpr Color BULLET_BIG{1.00f, 0.62f, 0.20f, 1};
inline constexpr Color BOMB{0.15f, 0.15f, 0.17f, 1};
inline constexpr Color BOSS_LINE{1.00f, 0.35f, 0.30f, 0.85f};
inline constexpr Color TEXT{1, 1, 1, 1};
inline constexpr Color TEXT_DARK{0.10f, 0.10f, 0.14f, 1};
inline constexpr Color PANEL{0.16f, 0.19f, 0.29f, 1.0f};
inline constexpr Color BUTTON{0.22f, 0.55f, 0.95f, 1};
inline constexpr Color BUTTON_GREEN{0.25f, 0.70f, 0.40f, 1};
inline constexpr Color BUTTON_GREY{0.42f, 0.45f, 0.52f, 1};
inline constexpr Color ALERT{1.00f, 0.25f, 0.20f, 0.9f};
inline constexpr Color HIGHLIGHT{1.00f, 1.00f, 1.00f, 0.55f};
inline constexpr Color BAR_BACK{0.10f, 0.10f, 0.14f, 1};
inline constexpr Color BAR_FILL{0.40f, 0.85f, 1.00f, 1};

// One colour per shooter power, cycling after twelve.
inline Color shooterColor(int power) {
    static constexpr Color c[12] = {
        {0.55f, 0.60f, 0.68f, 1}, {0.30f, 0.70f, 0.95f, 1}, {0.25f, 0.80f, 0.55f, 1},
        {0.95f, 0.80f, 0.25f, 1}, {0.95f, 0.55f, 0.20f, 1}, {0.92f, 0.30f, 0.45f, 1},
        {0.70f, 0.40f, 0.95f, 1}, {0.25f, 0.45f, 0.95f, 1}, {0.15f, 0.75f, 0.75f, 1},
        {0.80f, 0.90f, 0.30f, 1}, {1.00f, 0.45f, 0.75f, 1}, {0.95f, 0.95f, 0.95f, 1}};
    // A negative power takes the first entry, because % keeps the sign of its left side and would
    // index before the table. Power 11 gives the last colour, 12 starts again at 0 and 14 gives
    // index 2.
    const int i = power < 0 ? 0 : power % 12;
    return c[i];
}

}  // namespace mv::palette
