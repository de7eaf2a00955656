/*
 * Builds a game scene for a test and plays it frame by frame with made-up touches. The start
 * functions end in startScene, which replaces the scene and sets the board and ui pointers that
 * the other helpers use, so one of them has to run first. Gestures turn world positions into
 * screen points through the scene's camera and pass them to frame(), so each gesture also moves
 * game time on by one step per touch state.
 */
#include "support/game_fixture.h"

#include <cmath>

namespace mv::testing {

void GameFixture::startGame(int playTime, uint64_t seed) {
    // The stored number is one below the game asked for: playTime 1 stores 0 and leaves the
    // tutorial unfinished, playTime 2 stores 1 and marks it finished.
    prefs->setInt("playTime", playTime - 1);
    prefs->setInt("finishTutorial", playTime > 1 ? 1 : 0);
    startScene(seed);
}

void GameFixture::startScene(uint64_t seed, const std::function<void(Scene&, BoardManager&)>& beforeStart) {
    board = nullptr;
    ui = nullptr;
    // Without this reset the next line would build the new scene while the old one still existed.
    scene.reset();
    scene = std::make_unique<Scene>(seed);
    scene->preferences = prefs.get();
    board = &buildGameScene(*scene);
    if (beforeStart) beforeStart(*scene, *board);
    scene->start();
    // Taken only after start(), so ui is still null while beforeStart runs.
    ui = board->ui.get();
}

void GameFixture::startWithRecord(const std::string& record, uint64_t seed) {
    startScene(seed, [&record](Scene&, BoardManager& b) { b.playback()->turnData = record; });
}

void GameFixture::clearBoard() {
    for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            if (RunningBlock* b = board->runnerAt(r, c)) {
                board->removeAndCache(b->node());
                board->mapRunning[r][c].reset();
            }
    for (auto& w : board->listPreRunner)
        if (RunningBlock* b = w.get()) board->removeAndCache(b->node());
    board->listPreRunner.clear();
    for (auto& row : board->mapShooting)
        for (auto& s : row) {
            if (ShootingBlock* sb = s.get()) scene->destroy(sb->node());
            s.reset();
        }
    if (Node* w = board->preShooter.get()) scene->destroy(*w);
    board->preShooter.reset();
    board->levelData.clear();
    board->locking = board->lockingAlone = false;
    board->waitNextTurnTime = board->waitNextTurnTime2 = board->waitlockTime = 0;
    board->delayTurn = -1;
    board->hideTutorial();
    if (ui) ui->hideAllPopup();
    frame();
}

ShootingBlock* GameFixture::putShooter(int power, int row, int col) {
    board->addShooterTo(power, row, col);
    return board->shooterAt(row, col);
}

ShootingBlock* GameFixture::putWaitingShooter(int power) {
    board->addPreShooter(power);
    return board->preShooterBlock();
}

RunningBlock* GameFixture::putRunner(int row, int col, double value, double raw) {
    RunningBlock* b = board->generateBlockTo(row, col, value, raw, false);
    // The path takes column before row, the reverse of the line above.
    if (b) b->generateNormalPath(col, row);
    return b;
}

void GameFixture::frame(const InputSnapshot& input) {
    scene->frame(dt, input);
}

void GameFixture::frames(float seconds) {
    // The small subtraction absorbs float error: half a second at 1/60 is 30 frames even if the
    // division gives 30.00001, while 0.51 s (30.6) rounds up to 31.
    const int n = static_cast<int>(std::ceil(seconds / dt - 1e-4f));
    for (int i = 0; i < n; ++i) frame();
}

Vec2 GameFixture::screenOf(Vec3 world) const {
    const Vec3 s = scene->camera().worldToScreenPoint(world);
    return {s.x, s.y};
}

Vec2 GameFixture::slotScreen(int row, int col) const {
    return screenOf(board->listSlot[row][col]->position());
}

InputSnapshot GameFixture::touch(TouchPhase phase, Vec2 at) {
    InputSnapshot in;
    in.touches.push_back(Touch{phase, at, 0});
    return in;
}

void GameFixture::drag(Node& shooter, int row, int col) {
    const Camera& cam = scene->camera();
    Node* cube = shooter.find("TouchCube");
    const Vec2 press = screenOf(cube ? cube->position() : shooter.position());
    // The held shooter moves by the finger's change of world x and z on the camera's plane.
    const Vec3 down = cam.screenToWorldPoint(Vec3(press, 0));
    const Vec3 slot = board->listSlot[row][col]->position();
    const Vec3 p = shooter.position();
    // Moves along the camera's right and up until x and z have changed by the wanted amounts: an x
    // gap of 2 with right().x 1 takes 2 units, a z gap of 2 with up().z 0.5 takes 4. Both
    // components must be nonzero.
    const Vec3 w = down + cam.right() * ((slot.x - p.x) / cam.right().x) +
                   cam.up() * ((slot.z - p.z - board->touchObjectDeltaFly.z) / cam.up().z);
    const Vec2 release = screenOf(w);
    frame(touch(TouchPhase::Began, press));
    // Four even steps, the last one exactly on release; the whole drag takes eight frames.
    for (int i = 1; i <= 4; ++i) frame(touch(TouchPhase::Moved, press + (release - press) * (i / 4.0f)));
    frame(touch(TouchPhase::Stationary, release));
    frame(touch(TouchPhase::Stationary, release));
    frame(touch(TouchPhase::Ended, release));
}

// A negative row picks the waiting shooter, and the column is then ignored.
void GameFixture::drag(GridPos from, GridPos to) {
    Node* n = from.row < 0 ? board->preShooter.get() : &board->shooterAt(from.row, from.col)->node();
    ASSERT_NE(n, nullptr);
    drag(*n, to.row, to.col);
}

void GameFixture::tap(Vec2 at) {
    frame(touch(TouchPhase::Began, at));
    frame(touch(TouchPhase::Ended, at));
}

int GameFixture::runnersOnGround() const {
    int n = 0;
    for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            if (board->runnerAt(r, c)) ++n;
    return n;
}

int GameFixture::shootersInSlots() const {
    int n = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            if (board->shooterAt(r, c)) ++n;
    return n;
}

}  // namespace mv::testing
