#pragma once
// The embedded advertising client's advertisements on screen: a full-screen overlay with a countdown
// and a close button, and a house banner at the bottom of the screen.
#include <memory>

#include "platform/behaviour.h"
#include "services/simulated_ads.h"

namespace mv {

class Scene;

// Drives the client with the scene's game time and shows the advertisement on screen. While one is
// up the game beneath is held, as a phone holds the app behind a full-screen advertisement: the
// game's clock stops, and its overlay is the topmost ModalLayer: no other button takes the pointer.
class SimulatedAdScreen : public BehaviourT<SimulatedAdScreen> {
  public:
    std::shared_ptr<SimulatedAdClient> client;
    NodeRef overlay;    // the full-screen panel, under the popup layout
    NodeRef countdown;  // whole seconds left
    NodeRef info;       // what the advertisement is for
    NodeRef banner;     // the house banner at the bottom of the screen

    void awake() override;
    void update(float dt) override;
    // The overlay's close button.
    void closeByPlayer();

  private:
    void open();
    void shut();

    bool open_ = false;
};

// Builds the overlay under the board's popup layout ("LayoutPopup"), creates the simulated client and
// gives it to the board node's AdsManager. Returns the screen behaviour.
SimulatedAdScreen& addSimulatedAds(Scene& scene, Node& boardNode, SimulatedAdSettings settings = {});

}  // namespace mv
