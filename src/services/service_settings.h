#pragma once
// Settings of the outside services. Nothing here is secret: ad unit identifiers and the database
// location may be logged and committed.
#include <string>

#include "services/ad_client.h"

namespace mv {

struct ServiceSettings {
    // The game's own ad units: placeholders until the game is registered with an advertising network.
    AdUnitIds adUnits{"mergevolley/banner-bottom", "mergevolley/interstitial-collectwin",
                      "mergevolley/rewarded-booster"};
    // Where first-death records go; for the embedded database, a file name inside the data directory.
    std::string databaseLocation = "database.json";
};

}  // namespace mv
