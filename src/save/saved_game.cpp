// The saved game: the whole board as one flat set of keys in the preferences store.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/saturating.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "save/saved_game_fields.h"
#include "save/saved_game_format.h"
#include "ui/number_format.h"
#include "ui/settings_popup.h"
#include "ui/ui_manager.h"

namespace mv {

namespace {
std::string cellKey(const std::string& tag, const char* name, int row, int col) {
    return tag + name + std::to_string(row) + std::to_string(col);
}

// Reads that also tell a key stored with another type than the game writes: such a key reads as
// absent, and the log says so, as for any stored value the game cannot use. (A key of another type
// gives back whatever default is asked for.)
void logWrongType(const std::string& key) {
    logWarn("Stored value of {} has another type: treated as absent", key);
}

int readInt(const Preferences& p, const std::string& key, int def) {
    const int v = p.getInt(key, def);
    if (v == def && p.hasKey(key) && p.getInt(key, def ^ 1) == (def ^ 1)) logWrongType(key);
    return v;
}

float readFloat(const Preferences& p, const std::string& key, float def) {
    const float v = p.getFloat(key, def);
    if (v == def && p.hasKey(key) && p.getFloat(key, def + 1.0f) == def + 1.0f) logWrongType(key);
    return v;
}

std::string readString(const Preferences& p, const std::string& key, const std::string& def) {
    std::string v = p.getString(key, def);
    if (v == def && p.hasKey(key) && p.getString(key, def + "#") == def + "#") logWrongType(key);
    return v;
}

// A stored counter outside the range the game keeps it in is damaged, like a text that does not
// parse: treated as absent.
int readIntIn(const Preferences& p, const std::string& key, int def, int lo, int hi) {
    const int v = readInt(p, key, def);
    if (v >= lo && v <= hi) return v;
    logWarn("Stored value of {} is out of range ({}): treated as absent", key, v);
    return def;
}

constexpr int INT_TOP = std::numeric_limits<int>::max();
constexpr int INT_BOTTOM = std::numeric_limits<int>::min();
constexpr int NO_SHOOTER = -1;

// A raw type the factory can make: a numbered runner's whole base value or one of the three pickups.
bool isPieceRaw(double raw) {
    if (raw != std::trunc(raw)) return false;
    if (raw >= 1 && raw <= static_cast<double>(std::numeric_limits<int32_t>::max())) return true;
    return raw == LevelDesign::VALUE_KEY || raw == LevelDesign::VALUE_STAR || raw == LevelDesign::VALUE_GIFT;
}
}  // namespace

std::span<const SavedIntField> savedIntFields() {
    static const SavedIntField fields[] = {
        {"level", &BoardManager::level, 1, 1, INT_TOP},
        {"pow", &BoardManager::currentPow, 0, 0, ShootingBlock::MAX_POWER},
        // A shooter costs at least one key, and a stage has at least one; the keys still missing in a
        // stage go below 0 while the power waits for the shooters to pair off.
        {"currentKeyNeeded", &BoardManager::currentKeyNeeded, 0, 1, INT_TOP, true},
        {"keyNeeded", &BoardManager::keyNeeded, 0, 1, INT_TOP, true},
        {"keyRemain2UpPow", &BoardManager::keyRemain2UpPow, 0, INT_BOTTOM, INT_TOP, true},
        {"keyTotal2UpPow", &BoardManager::keyTotal2UpPow, 0, 1, INT_TOP, true},
        {"bombTurn", &BoardManager::bombTurn, 0, 0, INT_TOP},
        {"instantShooterTurn", &BoardManager::instantShooterTurn, 0, 0, INT_TOP},
        {"bombTurnAgo", &BoardManager::bombTurnAgo, -1000, INT_BOTTOM, INT_TOP},
        {"instantShooterTurnAgo", &BoardManager::instantShooterTurnAgo, -1000, INT_BOTTOM, INT_TOP},
        {"turn", &BoardManager::turn, 0, 0, INT_TOP},
        // A cleared level skips two turns at most; -1 once they are over.
        {"delayTurn", &BoardManager::delayTurn, 0, -1, 2},
    };
    return fields;
}

struct BoardManager::SaveKeys {
    std::string tag;
    std::string star = "star";  // the player's own across games: stored without the board's tag
    std::string hasData, currentX, preShooter, levelData, bossPath;
    std::vector<std::string> ints;  // one for each of savedIntFields()
    std::string shooter[2][MAX_WIDTH];
    std::string runner[MAX_HEIGHT][MAX_WIDTH], runnerRaw[MAX_HEIGHT][MAX_WIDTH],
        runnerPath[MAX_HEIGHT][MAX_WIDTH];

    explicit SaveKeys(const std::string& t)
        : tag(t),
          hasData(t + "hasData"),
          currentX(t + "currentX"),
          preShooter(t + "preShooter"),
          levelData(t + "levelData"),
          bossPath(t + "bossPath") {
        for (const SavedIntField& f : savedIntFields()) ints.push_back(t + f.key);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < MAX_WIDTH; ++c) shooter[r][c] = cellKey(t, "shooter", r, c);
        for (int r = 0; r < MAX_HEIGHT; ++r)
            for (int c = 0; c < MAX_WIDTH; ++c) {
                runner[r][c] = cellKey(t, "runner", r, c);
                runnerRaw[r][c] = cellKey(t, "runnerRaw", r, c);
                runnerPath[r][c] = cellKey(t, "runnerPath", r, c);
            }
    }
};

const BoardManager::SaveKeys& BoardManager::saveKeysFor(const std::string& tag) {
    if (!saveKeys_ || saveKeys_->tag != tag) saveKeys_ = std::make_shared<const SaveKeys>(tag);
    return *saveKeys_;
}

void BoardManager::saveData(const std::string& tag) {
    if (level == 1 && playTime == 1 && turn <= MAX_TUTORIALTURN) return;
    // (A replay saves into its own scratch store: prefs() keeps the player's store out of it.)
    Preferences& p = prefs();
    const SaveKeys& k = saveKeysFor(tag);
    p.setInt(k.hasData, 1);
    p.setInt(k.star, star);
    const std::span<const SavedIntField> fields = savedIntFields();
    for (size_t i = 0; i < fields.size(); ++i) p.setInt(k.ints[i], this->*fields[i].member);
    p.setFloat(k.currentX, currentX);
    ShootingBlock* waiting = preShooterBlock();
    p.setInt(k.preShooter, waiting ? waiting->power : -1);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < MAX_WIDTH; ++c) {
            ShootingBlock* s = shooterAt(r, c);
            p.setInt(k.shooter[r][c], s ? s->power : -1);
        }
    for (int r = 0; r < MAX_HEIGHT; ++r)
        for (int c = 0; c < MAX_WIDTH; ++c) {
            RunningBlock* b = runnerAt(r, c);
            p.setString(k.runner[r][c], b ? plainNumber(b->value) : "0");
            p.setString(k.runnerRaw[r][c], b ? plainNumber(b->rawType) : "0");
            if (b) {
                encodePointsInto(saveText_, b->path);
                p.setString(k.runnerPath[r][c], saveText_);
            }
        }
    encodeRowsInto(saveText_, levelData);
    p.setString(k.levelData, saveText_);
    encodePointsInto(saveText_, bossPath);
    p.setString(k.bossPath, saveText_);
    p.flush();
}

void BoardManager::loadData(const std::string& tag) {
    PlaybackData* rec = playback();
    if (rec && !rec->turnData.empty()) {
        // A record that does not parse has nothing to replay: the game loads as usual.
        if (!rec->step.empty()) {
            isDieenx = true;
            return;
        }
        logWarn("The record given at start-up cannot be replayed; loading the stored game");
        rec->onReset();
    }
    Preferences& p = prefs();
    playTime = readIntIn(p, "playTime", 0, 0, INT_TOP);
    tutorialReplayed = readInt(p, SettingsPopup::KEY_TUTORIAL_REPLAYED, 0) == 1;
    // Read before a new game is set up: its first step saves the board, star count included.
    star = readIntIn(p, "star", 100, 0, INT_TOP);
    if (readInt(p, tag + "hasData", 0) == 1) {
        for (const SavedIntField& f : savedIntFields()) {
            int& value = this->*f.member;
            value = readIntIn(p, tag + f.key, f.keep ? value : f.def, f.lo, f.hi);
        }
        // Without a positive multiplier every new runner would enter with the number 0.
        currentX = readFloat(p, tag + "currentX", 0.0f);
        if (!(currentX > 0)) {
            logWarn("Stored value of {} is not a multiplier ({}): the level's own is used", tag + "currentX",
                    currentX);
            currentX = LevelDesign::getXByLevel(level, playTime);
        }
        updateBottomButtons();
        if (ShootingBlock* shown = instantShooterOnButton.get()) shown->setCount(currentPow);
        // The HUD would otherwise show the new-board counters until the next key.
        if (ui) {
            ui->onLevelChange(level);
            ui->onKeyNeededChange(currentKeyNeeded);
            ui->onUpgradeProgress(keyRemain2UpPow, keyTotal2UpPow);
            ui->onTurnChange(turn);
        }
        const int waiting =
            readIntIn(p, tag + "preShooter", NO_SHOOTER, NO_SHOOTER, ShootingBlock::MAX_POWER);
        if (waiting >= 0) addPreShooter(waiting);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < MAX_WIDTH; ++c) {
                const int pow = readIntIn(p, cellKey(tag, "shooter", r, c), NO_SHOOTER, NO_SHOOTER,
                                          ShootingBlock::MAX_POWER);
                if (pow >= 0) addShooterTo(pow, r, c);
            }
        bool anyShooter = preShooterBlock() != nullptr;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < MAX_WIDTH; ++c) anyShooter = anyShooter || shooterAt(r, c);
        if (!anyShooter) {
            // The game never stores a board without a shooter: every level starts with one waiting,
            // and shooters only merge or move. Without one no move is possible and the game would
            // stand still, so the board gets the waiting shooter a new game starts with.
            logWarn("The stored game has no shooter left: a waiting shooter of power {} is given",
                    currentPow);
            addPreShooter(currentPow);
        }
        for (int r = 0; r < MAX_HEIGHT; ++r)
            for (int c = 0; c < MAX_WIDTH; ++c) {
                const std::string vKey = cellKey(tag, "runner", r, c);
                const std::string rKey = cellKey(tag, "runnerRaw", r, c);
                const std::string vText = readString(p, vKey, "0");
                const std::string rText = readString(p, rKey, "0");
                const std::optional<double> v = parseStoredNumber(vText, vKey);
                const std::optional<double> raw = parseStoredNumber(rText, rKey);
                if (!raw || *raw == 0) continue;
                if (!isPieceRaw(*raw)) {
                    logWarn("Stored value of {} is not a piece ('{}'): treated as absent", rKey, rText);
                    continue;
                }
                // A pickup keeps no number of its own; a numbered runner without one cannot be restored.
                if (*raw > 0 && !(v && *v > 0)) {
                    if (v)
                        logWarn("Stored value of {} is not a runner's number ('{}'): treated as absent", vKey,
                                vText);
                    continue;
                }
                RunningBlock* b = generateBlockTo(r, c, *raw < 0 ? *raw : *v, *raw, false);
                const std::string pathKey = cellKey(tag, "runnerPath", r, c);
                std::vector<GridPos> path = decodePoints(readString(p, pathKey, ""), pathKey);
                if (b) b->setPath(std::move(path));
            }
        levelData.clear();
        const std::string rows = readString(p, tag + "levelData", "");
        logLine("levelDataString {}", rows);
        levelData = decodeRows(rows, tag + "levelData");
        showBossPath(decodePoints(readString(p, tag + "bossPath", ""), tag + "bossPath"));
        updateStart4Playback();
    } else {
        if (readInt(p, "finishTutorial", 0) == 0) playTime = 0;
        resetGame(1);
    }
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
    playTime = addSaturated(playTime, 1);
    prefs().setInt("playTime", playTime);
    // The stars go down with the game count, so a store caught between this and the first save of
    // the board is whole on its own.
    prefs().setInt("star", star);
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
    announce([](BoardListener& l) { l.onNewGame(); });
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
            if (RunningBlock* b = runnerAt(r, c))
                rec->addRunner(toInt32(b->value > 0 ? b->value : b->rawType), r, c);
}

}  // namespace mv
