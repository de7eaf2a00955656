// The saved game: the whole board as one flat set of keys in the preferences store.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "save/saved_game_format.h"
#include "services/analytic_manager.h"
#include "ui/number_format.h"
#include "ui/ui_manager.h"

namespace mv {

namespace {
std::string cellKey(const std::string& tag, const char* name, int row, int col) {
    return tag + name + std::to_string(row) + std::to_string(col);
}
}  // namespace

void BoardManager::saveData(const std::string& tag) {
    if (level == 1 && playTime == 1 && turn <= MAX_TUTORIALTURN) return;
    Preferences& p = prefs();
    p.setInt(tag + "hasData", 1);
    p.setInt("star", star);
    p.setInt(tag + "level", level);
    p.setInt(tag + "pow", currentPow);
    p.setInt(tag + "currentKeyNeeded", currentKeyNeeded);
    p.setInt(tag + "keyNeeded", keyNeeded);
    p.setInt(tag + "keyRemain2UpPow", keyRemain2UpPow);
    p.setInt(tag + "keyTotal2UpPow", keyTotal2UpPow);
    ShootingBlock* waiting = preShooterBlock();
    p.setInt(tag + "preShooter", waiting ? waiting->power : -1);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < MAX_WIDTH; ++c) {
            ShootingBlock* s = shooterAt(r, c);
            p.setInt(cellKey(tag, "shooter", r, c), s ? s->power : -1);
        }
    for (int r = 0; r < MAX_HEIGHT; ++r)
        for (int c = 0; c < MAX_WIDTH; ++c) {
            RunningBlock* b = runnerAt(r, c);
            p.setString(cellKey(tag, "runner", r, c), b ? plainNumber(b->value) : "0");
            p.setString(cellKey(tag, "runnerRaw", r, c), b ? plainNumber(b->rawType) : "0");
            if (b) p.setString(cellKey(tag, "runnerPath", r, c), encodePoints(b->path));
        }
    p.setInt(tag + "bombTurn", bombTurn);
    p.setInt(tag + "instantShooterTurn", instantShooterTurn);
    p.setInt(tag + "bombTurnAgo", bombTurnAgo);
    p.setInt(tag + "instantShooterTurnAgo", instantShooterTurnAgo);
    p.setFloat(tag + "currentX", currentX);
    p.setInt(tag + "turn", turn);
    p.setInt(tag + "delayTurn", delayTurn);
    p.setString(tag + "levelData", encodeRows(levelData));
    p.setString(tag + "bossPath", encodePoints(bossPath));
    p.flush();
}

void BoardManager::loadData(const std::string& tag) {
    PlaybackData* rec = playback();
    if (rec && !rec->turnData.empty()) {
        isDieenx = true;
        return;
    }
    Preferences& p = prefs();
    playTime = p.getInt("playTime", 0);
    if (p.getInt(tag + "hasData", 0) == 1) {
        level = p.getInt(tag + "level", 1);
        updateBottomButtons();
        if (ui) ui->onLevelChange(level);
        currentPow = p.getInt(tag + "pow", 0);
        if (ShootingBlock* shown = instantShooterOnButton.get()) shown->setCount(currentPow);
        currentKeyNeeded = p.getInt(tag + "currentKeyNeeded", currentKeyNeeded);
        keyNeeded = p.getInt(tag + "keyNeeded", keyNeeded);
        keyRemain2UpPow = p.getInt(tag + "keyRemain2UpPow", keyRemain2UpPow);
        keyTotal2UpPow = p.getInt(tag + "keyTotal2UpPow", keyTotal2UpPow);
        const int waiting = p.getInt(tag + "preShooter", -1);
        if (waiting >= 0) addPreShooter(waiting);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < MAX_WIDTH; ++c) {
                const int pow = p.getInt(cellKey(tag, "shooter", r, c), -1);
                if (pow >= 0) addShooterTo(pow, r, c);
            }
        for (int r = 0; r < MAX_HEIGHT; ++r)
            for (int c = 0; c < MAX_WIDTH; ++c) {
                const std::string vKey = cellKey(tag, "runner", r, c);
                const std::string rKey = cellKey(tag, "runnerRaw", r, c);
                const std::optional<double> v = parseStoredNumber(p.getString(vKey, "0"), vKey);
                const std::optional<double> raw = parseStoredNumber(p.getString(rKey, "0"), rKey);
                if (!v || !raw || *raw == 0) continue;
                RunningBlock* b = generateBlockTo(r, c, *raw < 0 ? *raw : *v, *raw, false);
                const std::string pathKey = cellKey(tag, "runnerPath", r, c);
                std::vector<GridPos> path = decodePoints(p.getString(pathKey, ""), pathKey);
                if (b) b->setPath(std::move(path));
            }
        bombTurn = p.getInt(tag + "bombTurn", 0);
        instantShooterTurn = p.getInt(tag + "instantShooterTurn", 0);
        bombTurnAgo = p.getInt(tag + "bombTurnAgo", -1000);
        instantShooterTurnAgo = p.getInt(tag + "instantShooterTurnAgo", -1000);
        currentX = p.getFloat(tag + "currentX", 0.0f);
        turn = p.getInt(tag + "turn", 0);
        delayTurn = p.getInt(tag + "delayTurn", 0);
        if (ui) ui->onTurnChange(turn);
        levelData.clear();
        const std::string rows = p.getString(tag + "levelData", "");
        logLine("levelDataString {}", rows);
        levelData = decodeRows(rows, tag + "levelData");
        showBossPath(decodePoints(p.getString(tag + "bossPath", ""), tag + "bossPath"));
        updateStart4Playback();
    } else {
        if (p.getInt("finishTutorial", 0) == 0) playTime = 0;
        resetGame(1);
    }
    star = p.getInt("star", 100);
    if (ui) ui->onStarChange(star);
    checkAlert();
    if (ui) {
        if (playTime > 1 || turn > MAX_TUTORIALTURN || level != 1)
            ui->hideTutorialBoard(false);
        else
            ui->showTutorialBoard(false);
    }
}

void BoardManager::clearBoardPieces() {
    for (int r = 0; r < MAX_HEIGHT; ++r)
        for (int c = 0; c < MAX_WIDTH; ++c)
            if (RunningBlock* b = runnerAt(r, c)) {
                removeAndCache(b->node());
                mapRunning[r][c].reset();
            }
    for (auto& row : mapShooting)
        for (auto& s : row) {
            if (ShootingBlock* sb = s.get()) scene().destroy(sb->node());
            s.reset();
        }
    if (Node* waiting = preShooter.get()) scene().destroy(*waiting);
    preShooter.reset();
    // Runners created for a step that never came are parked too.
    for (auto& w : listPreRunner)
        if (RunningBlock* rb = w.get()) removeAndCache(rb->node());
    listPreRunner.clear();
}

void BoardManager::resetGame(int atLevel) {
    if (PlaybackData* rec = playback()) rec->onReset();
    updateStart4Playback();
    clearTutorial();
    prefs().setInt("hasData", 0);
    if (Node* lines = lineContainer()) scene().destroyChildren(*lines);
    bossPath.clear();
    ++playTime;
    prefs().setInt("playTime", playTime);
    prefs().flush();
    updateBottomButtons();
    level = atLevel;
    if (ui) ui->onLevelChange(level);
    if (level == 1) {
        currentX = LevelDesign::getXByLevel(1, playTime);
        updatePow(0);
    }
    turn = 0;
    if (ui) ui->onTurnChange(0);
    keyMissCount = 0;
    bombTurn = instantShooterTurn = bombTurnAgo = instantShooterTurnAgo = 0;
    gameOver_ = false;
    clearBoardPieces();
    addPreShooter(currentPow);
    LevelDesign::generateLevel(levelData, level, playTime);
    nextTurn();
    nextStep();
    if (playTime > 1 && ana) ana->onEvent("resetGame", true);
}

void BoardManager::updateStart4Playback() {
    PlaybackData* rec = playback();
    if (!rec) return;
    if (ShootingBlock* waiting = preShooterBlock()) rec->addShooter(waiting->power, -1, -1);
    for (int r = 0; r < static_cast<int>(mapShooting.size()); ++r)
        for (int c = 0; c < static_cast<int>(mapShooting[r].size()); ++c)
            if (ShootingBlock* s = shooterAt(r, c)) rec->addShooter(s->power, r, c);
    for (int r = 0; r < MAX_HEIGHT; ++r)
        for (int c = 0; c < MAX_WIDTH; ++c)
            if (RunningBlock* b = runnerAt(r, c)) rec->addRunner(toInt32(b->value > 0 ? b->value : b->rawType), r, c);
}

}  // namespace mv
