#pragma once
// The callback a tween component runs when its queue empties through completion.
#include <cstdint>
#include <utility>

#include "platform/callback.h"

namespace mv {

using EndAction = Callback;

// Runs the end action held in `slot`. The action may call stopAll() or set a new end action on its own
// component, which would destroy the callable while it runs; so it runs from a local, and is put back
// afterwards unless the component replaced or cleared it meanwhile (`serial` counts those calls).
// Moving a callback never allocates, so this is safe inside a frame update.
inline void runEndAction(EndAction& slot, const uint32_t& serial) {
    EndAction running = std::move(slot);
    slot = nullptr;
    const uint32_t before = serial;
    running();
    if (!slot && serial == before) slot = std::move(running);
}

}  // namespace mv
