// Marketing levels: start any level with the marketing script and ready shooters, or lay out one of
// four still pictures of a busy board. Bound to the developer controls; no game flow calls them.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "ui/ui_manager.h"

namespace mv {

namespace {

// The whole text as a decimal 32-bit integer (surrounding blanks allowed), or nothing.
std::optional<int> parseDecimal(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

struct PictureShooter {
    int power, row, col;
};

struct PicturePiece {
    double value, raw;
    int row, col;
};

struct Picture {
    std::vector<PictureShooter> shooters;
    // For the boss pictures the first piece is the big boss, whose path is drawn before the others.
    bool bossFirst;
    std::vector<PicturePiece> pieces;
};

const std::vector<Picture>& pictures() {
    static const std::vector<Picture> all = {
        {{{4, 1, 3}, {5, 1, 4}, {5, 0, 5}, {4, 0, 2}, {6, 1, 5}},
         false,
         {{60, 3, 3, 4}, {80, 10, 2, 5}, {50, 3, 4, 4}, {56, 3, 6, 6}, {45, 15, 1, 2}, {68, 3, 6, 1}}},
        {{{2, 0, 1}, {2, 0, 2}, {7, 0, 3}, {2, 0, 4}, {2, 0, 5}},
         false,
         {{512, 17, 6, 4},
          {512, 15, 5, 3},
          {512, 12, 6, 1},
          {56, 3, 4, 0},
          {45, 6, 3, 2},
          {68, 3, 3, 5},
          {34, 3, 2, 4},
          {53, 3, 2, 1},
          {12, 3, 1, 5}}},
        {{{7, 1, 1}, {8, 0, 2}, {9, 1, 5}, {7, 0, 4}, {11, 1, 3}},
         true,
         {{8192, 40, 6, 3}, {4096, 15, 5, 1}, {4096, 15, 4, 4}}},
        {{{4, 1, 1}, {5, 0, 2}, {6, 1, 5}, {7, 0, 4}, {4, 1, 3}},
         true,
         {{1024, 40, 6, 3}, {256, 15, 5, 2}, {256, 15, 4, 4}}},
    };
    return all;
}

}  // namespace

void BoardManager::startMktLevel(bool normal) {
    // Both inputs are checked before anything changes, so a typo leaves the board as it was.
    const Node* levelInput = mktLevelText.get();
    const std::optional<int> atLevel = levelInput ? parseDecimal(levelInput->render.text) : std::nullopt;
    // Level numbers start at 1; a stored level below that would not load back.
    if (!atLevel || *atLevel < 1) return;
    int n = 0;
    if (const Node* countInput = mktShooterCountText.get(); countInput && !countInput->render.text.empty()) {
        const std::optional<int> count = parseDecimal(countInput->render.text);
        if (!count) return;
        n = *count;
    }

    startMktLevel(*atLevel, normal);

    for (int row = 0; row < static_cast<int>(mapShooting.size()); ++row)
        for (int col = 0;
             col < MAX_WIDTH && col < static_cast<int>(mapShooting[static_cast<size_t>(row)].size()); ++col) {
            if (n <= 0) return;
            if (shooterAt(row, col)) continue;
            addShooterTo(1, row, col);
            --n;
        }
}

void BoardManager::startMktLevel(int atLevel, bool normal) {
    clearTutorial();
    prefs().setInt("hasData", 0);
    if (Node* lines = lineContainer()) scene().destroyChildren(*lines);
    bossPath.clear();
    updateBottomButtons();
    level = atLevel;
    if (ui) ui->onLevelChange(atLevel);
    // Marketing levels always use the later-run multipliers.
    currentX = LevelDesign::getXByLevel(level, 100);
    if (level == 1) updatePow(0);
    turn = 0;
    if (ui) ui->onTurnChange(0);
    bombTurn = instantShooterTurn = bombTurnAgo = instantShooterTurnAgo = 0;
    // A level started over a lost game is played again; the bot and the app stop at a lost board.
    gameOver_ = false;
    clearBoardPieces();
    addPreShooter(currentPow);
    LevelDesign::generateLevelMkt(levelData, level, normal);
    nextTurn();
    nextStep();
}

void BoardManager::doMKTImage(int index) {
    if (ui) {
        ui->hideButtonBomb();
        ui->hideButtonInstantShooter();
        ui->hideButtonStar();
        ui->hideTop();
    }
    if (Node* startVisual = node().find("Template/StartSlot")) startVisual->setActive(false);

    clearTutorial();
    prefs().setInt("hasData", 0);
    if (Node* lines = lineContainer()) scene().destroyChildren(*lines);
    bossPath.clear();
    clearBoardPieces();

    const auto& all = pictures();
    if (index < 1 || index > static_cast<int>(all.size())) return;
    const Picture& picture = all[static_cast<size_t>(index - 1)];
    for (const PictureShooter& s : picture.shooters) addShooterTo(s.power, s.row, s.col);
    for (size_t i = 0; i < picture.pieces.size(); ++i) {
        const PicturePiece& p = picture.pieces[i];
        RunningBlock* piece = generateBlockTo(p.row, p.col, p.value, p.raw, false);
        if (piece && picture.bossFirst && i == 0) {
            piece->generateBossPath();
            showBossPath(piece->path);
        }
    }
}

}  // namespace mv
