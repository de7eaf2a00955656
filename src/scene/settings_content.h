#pragma once
// The gear button in the screen's top corner and the settings popup it opens.
#include "platform/callback.h"
#include "platform/scene.h"

namespace mv {

class SettingsPopup;

// Builds the button under `screenLayer` and the popup under the popup layout; returns the popup's
// behaviour (on the node "Settings").
SettingsPopup& addSettings(Scene& scene, Node& screenLayer, Node& layoutPopup, Callback onNewGame,
                           bool vibration = false);

}  // namespace mv
