#pragma once
// The page's death viewer (opened with ?deaths=1): lists the first deaths in the hosted database by
// level and turn range, and replays a chosen one on the board at normal speed, with pause and step.
// The page drives it through the mv_deaths_* functions; the frame loop draws its game instead of the
// player's while it is open.
#include <memory>
#include <string>

namespace mv {

class AsyncHttpClient;
class Game;

namespace web {

// Starts the viewer: reads the database address and token from the page's settings text ("v" + the
// file, "n" none, "e" + why it could not be read) or `databaseUrl` (?db=), then loads the records.
// `open` names a record to replay as soon as they are read (a shared link), or is empty.
void startDeathViewer(const std::string& settingsText, const std::string& databaseUrl,
                      std::shared_ptr<AsyncHttpClient> http, const std::string& open);
// Whether the page is the death viewer rather than the game.
bool deathViewerOn();
// The replay the page shows, or none (the viewer is off, or shows its list).
Game* deathViewerGame();
// One frame of the replay: plays the next segment when the last one has played out (unless paused).
void deathViewerFrame(float dt);

}  // namespace web
}  // namespace mv
