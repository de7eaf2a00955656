#include "app/game.h"

#include <algorithm>

#include "board/board_manager.h"
#include "save/playback_data.h"
#include "scene/game_scene.h"
#include "services/ads_manager.h"
#include "services/analytic_manager.h"
#include "ui/screen_layout.h"
#include "ui/settings_popup.h"

namespace mv {

Game::Game(GameOptions options, std::shared_ptr<Preferences> store)
    : options_(options), store_(std::move(store)) {
    if (!store_) store_ = std::make_shared<MemoryPreferences>();
    if (options_.playTime > 0 && store_->getInt("hasData", 0) != 1) {
        // The new game about to start is the playTime-th one.
        store_->setInt("playTime", options_.playTime - 1);
        store_->setInt("finishTutorial", options_.playTime > 1 ? 1 : 0);
        // The first game asked for is a new player's, whatever tutorial was replayed in this store.
        if (options_.playTime == 1) store_->deleteKey(SettingsPopup::KEY_TUTORIAL_REPLAYED);
        store_->flush();
    }
    build();
}

void Game::build() {
    // Each scene gets its own seed, so a run is one fixed sequence whatever the number of new games.
    board_ = nullptr;
    scene_.reset();
    scene_ = std::make_unique<Scene>(options_.seed + static_cast<uint64_t>(scenesBuilt_) * 7919u);
    ++scenesBuilt_;
    scene_->preferences = store_.get();
    scene_->sound = options_.sound;
    scene_->dataDir = options_.dataDir;
    GameSceneOptions so;
    so.screenWidth = options_.width;
    so.screenHeight = options_.height;
    so.showFps = options_.showFps;
    so.showTitle = options_.showTitle && scenesBuilt_ == 1;  // a new game goes straight to the board
    so.vibration = options_.vibration;
    so.onNewGame = [this] { requestNewGame(); };
    board_ = &buildGameScene(*scene_, so);
    board_->addListener(*this);
    if (options_.database)
        if (AnalyticManager* ana = board_->ana.get())
            ana->openDatabase = [db = options_.database](const std::string&) { return db; };
    if (options_.adUnits)
        if (auto* ads = board_->node().get<AdsManager>()) ads->adUnits = *options_.adUnits;
    if (!options_.replayRecord.empty())
        if (PlaybackData* rec = board_->playback()) rec->turnData = options_.replayRecord;
    events_ = UiEventSystem{};
    scene_->start();
}

void Game::resize(int width, int height) {
    options_.width = std::max(width, 1);
    options_.height = std::max(height, 1);
    Camera& cam = scene_->camera();
    cam.screenWidth = options_.width;
    cam.screenHeight = options_.height;
    layout::frameBoard(cam, options_.width, options_.height);
    if (Node* layer = scene_->root().find("ScreenLayer"))
        if (auto* fit = layer->get<ScreenLayout>()) fit->refresh();
    board_->measureSlotsOnScreen();
}

void Game::frame(float dt, const InputSnapshot& input) {
    if (newGameRequested_) {
        newGameRequested_ = false;
        build();
    }
    // Escape opens the settings, which hold the game; not in the middle of a drag.
    if (input.keyDown(Key::Escape) && board_ && !board_->isTouching)
        if (SettingsPopup* settings = settingsPopup()) settings->onEscape();
    events_.route(*scene_, input, routed_);
    scene_->frame(dt, routed_);
    ++frames_;
    gameSeconds_ += dt;
}

SettingsPopup* Game::settingsPopup() const {
    Node* n = scene_ ? scene_->root().findDeep("Settings") : nullptr;
    return n ? n->get<SettingsPopup>() : nullptr;
}

bool Game::quitRequested() const {
    const SettingsPopup* settings = settingsPopup();
    return settings && settings->quitRequested();
}

}  // namespace mv
