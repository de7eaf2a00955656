#include "app/bot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/game.h"
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/scene.h"
#include "ui/ui_button.h"
#include "ui/ui_manager.h"

namespace mv {

namespace {

constexpr int W = BoardManager::MAX_WIDTH;
constexpr int H = BoardManager::MAX_HEIGHT;

// How badly a column needs firepower: runners near the slots weigh most.
double columnThreat(const BoardManager& b, int col) {
    double t = 0;
    for (int r = 0; r < H; ++r)
        if (const RunningBlock* rb = b.runnerAt(r, col); rb && rb->rawType > 0)
            t += rb->value * (1.0 + static_cast<double>(H - r) / 2.0);
    for (const auto& w : b.listPreRunner)
        if (const RunningBlock* rb = w.get();
            rb && rb->rawType > 0 && !rb->path.empty() && rb->path.front().col == col)
            t += rb->value * 0.5;
    return t;
}

// Pickups worth shooting: keys and stars in the column.
double columnPickups(const BoardManager& b, int col) {
    double p = 0;
    for (int r = 0; r < H; ++r)
        if (const RunningBlock* rb = b.runnerAt(r, col); rb && rb->rawType < 0) p += 1;
    return p;
}

// The firepower standing in each slot, by slot row and column.
using Fire = std::array<std::array<double, W>, 2>;

// What the board asks of each column, worked out once per choice: every move the bot weighs is
// scored against the same runners.
struct ColumnNeeds {
    std::array<double, W> threat{};
    std::array<double, W> pickups{};
    explicit ColumnNeeds(const BoardManager& b) {
        for (int c = 0; c < W; ++c) {
            threat[static_cast<size_t>(c)] = columnThreat(b, c);
            pickups[static_cast<size_t>(c)] = columnPickups(b, c);
        }
    }
};

// The board's value for the bot: unmet threat is what ends games.
double evaluate(const ColumnNeeds& needs, const Fire& fire) {
    double score = 0;
    for (size_t c = 0; c < W; ++c) {
        double f = fire[0][c] + fire[1][c];
        const double t = needs.threat[c];
        score -= std::max(0.0, t - f * 3.0) * 2.0;
        score += std::min(t, f * 3.0) * 0.3;
        if (f > 0) score += needs.pickups[c] * 4.0;
    }
    return score;
}

double& at(Fire& fire, GridPos p) {
    return fire[static_cast<size_t>(p.row)][static_cast<size_t>(p.col)];
}

bool allowedTarget(const BoardManager& b, GridPos to) {
    if (b.canPushSlot.empty()) return true;
    return std::find(b.canPushSlot.begin(), b.canPushSlot.end(), to) != b.canPushSlot.end();
}

bool allowedSource(const BoardManager& b, GridPos from) {
    const GridPos m = b.canMovePos;
    if (m == GridPos{-1, -1}) return from == GridPos{-1, -1};
    if (m.row >= 0 && m.col >= 0) return from == m;
    return true;
}

// Where a shooter stands that a move could lift: the waiting one (-1, -1) first, then the slots.
std::vector<GridPos> shooterPlaces(const BoardManager& b) {
    std::vector<GridPos> places;
    if (b.preShooterBlock()) places.push_back({-1, -1});
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < W; ++c)
            if (b.shooterAt(r, c)) places.push_back({r, c});
    return places;
}

// The price of a bomb or an instant shooter in stars.
constexpr int BOOSTER_PRICE = 200;

// Columns with a numbered runner in the two rows in front of the slots.
int threatenedColumns(const BoardManager& b) {
    int threatened = 0;
    for (int c = 0; c < W; ++c)
        for (int r = 0; r < 2; ++r)
            if (const RunningBlock* rb = b.runnerAt(r, c); rb && rb->value > 0) {
                ++threatened;
                break;
            }
    return threatened;
}

}  // namespace

std::optional<BotStrategy> parseBotStrategy(std::string_view name) {
    if (name == "greedy") return BotStrategy::Greedy;
    if (name == "random") return BotStrategy::Random;
    if (name == "spender") return BotStrategy::Spender;
    return std::nullopt;
}

const char* botStrategyName(BotStrategy s) {
    switch (s) {
        case BotStrategy::Random:
            return "random";
        case BotStrategy::Spender:
            return "spender";
        case BotStrategy::Greedy:
            break;
    }
    return "greedy";
}

// The random strategy's generator is derived from the game's seed but kept apart from it (a different
// stream of the same kind of generator), so the same seed gives one random game and one greedy game.
Bot::Bot(Game& game, BotStrategy strategy, uint64_t seed)
    : game_(game), strategy_(strategy), rng_(seed ^ 0xB07B07B07B07B07Bull) {}

std::vector<BotMove> Bot::legalMoves() const {
    const BoardManager& b = game_.board();
    const ShootingBlock* waiting = b.preShooterBlock();
    const std::vector<GridPos> sources = shooterPlaces(b);
    std::vector<BotMove> moves;
    for (const GridPos from : sources) {
        if (!allowedSource(b, from)) continue;
        const ShootingBlock* s = from.row < 0 ? waiting : b.shooterAt(from.row, from.col);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < W; ++c) {
                const GridPos to{r, c};
                if (to == from || !allowedTarget(b, to)) continue;
                const ShootingBlock* t = b.shooterAt(r, c);
                // The waiting shooter goes into a free slot or merges; it never swaps.
                if (t && from.row < 0 && t->count != s->count) continue;
                moves.push_back({from, to});
            }
    }
    return moves;
}

std::optional<BotMove> Bot::chooseMove() {
    if (strategy_ != BotStrategy::Random) return chooseGreedy();
    // A random shooter first, then a random slot for it: every shooter is as likely to move, however
    // many slots it could go to.
    const std::vector<BotMove> moves = legalMoves();
    if (moves.empty()) return std::nullopt;
    std::vector<GridPos> sources;
    for (const BotMove& m : moves)
        if (std::find(sources.begin(), sources.end(), m.from) == sources.end()) sources.push_back(m.from);
    const GridPos from = sources[static_cast<size_t>(rng_.range(0, static_cast<int>(sources.size())))];
    std::vector<BotMove> targets;
    for (const BotMove& m : moves)
        if (m.from == from) targets.push_back(m);
    return targets[static_cast<size_t>(rng_.range(0, static_cast<int>(targets.size())))];
}

bool Bot::boardFree() const {
    const BoardManager& b = game_.board();
    if (b.locking || b.lockingAlone || b.isBoardHeld() || b.isGameOver()) return false;
    if (b.ui && b.ui->isLayoutPreventTouch()) return false;
    if (b.waitNextTurnTime > 0 || b.waitNextTurnTime2 > 0) return false;
    return true;
}

std::optional<BotMove> Bot::chooseGreedy() const {
    const BoardManager& b = game_.board();
    Fire fire{};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < W; ++c)
            if (const ShootingBlock* s = b.shooterAt(r, c))
                fire[static_cast<size_t>(r)][static_cast<size_t>(c)] = s->count;
    const ColumnNeeds needs(b);

    const ShootingBlock* waiting = b.preShooterBlock();
    const std::vector<GridPos> sources = shooterPlaces(b);

    const double base = evaluate(needs, fire);
    std::optional<BotMove> best;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (const GridPos from : sources) {
        if (!allowedSource(b, from)) continue;
        const ShootingBlock* s = from.row < 0 ? waiting : b.shooterAt(from.row, from.col);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < W; ++c) {
                const GridPos to{r, c};
                if (to == from || !allowedTarget(b, to)) continue;
                const ShootingBlock* t = b.shooterAt(r, c);
                auto after = fire;
                double bonus = 0;
                if (!t) {
                    if (from.row >= 0) at(after, from) = 0;
                    at(after, to) = s->count;
                } else if (t->count == s->count) {
                    if (from.row >= 0) at(after, from) = 0;
                    at(after, to) = s->count * 2;
                    bonus += 3.0 + t->power;  // merging frees a slot and makes a stronger shooter
                } else {
                    if (from.row < 0) continue;  // the waiting shooter never swaps
                    at(after, from) = t->count;
                    at(after, to) = s->count;
                }
                // The waiting shooter should always be placed: it costs nothing and keeps keys coming.
                if (from.row < 0) bonus += 50.0;
                const double score = evaluate(needs, after) - base + bonus;
                if (score > bestScore + 1e-9) {
                    bestScore = score;
                    best = BotMove{from, to};
                }
            }
        }
    }
    return best;
}

// A booster button is in reach once it has slid up from below the board.
bool Bot::clickShownButton(const NodeRef& button, Ref<UiButton>& cached) {
    if (!button) return false;
    if (cached.node() != button.get()) cached = button->get<UiButton>();
    UiButton* ub = cached.get();
    if (!ub || button->position().y <= UIManager::BUTTON_HIDDEN_Y + 1.0f) return false;
    ub->click();
    return true;
}

// The spender's purchases, on a free board with the stars to pay: the bomb when any column is about
// to be overrun, else an instant shooter when the start slot is empty.
bool Bot::buyBoosters() {
    BoardManager& b = game_.board();
    if (!boardFree() || b.star < BOOSTER_PRICE || !b.ui) return false;
    if (threatenedColumns(b) >= 1) return clickShownButton(b.ui->buttonBomb, bombButton_);
    if (!b.preShooter && b.firstFreeSlot().valid())
        return clickShownButton(b.ui->buttonInstantShooter, instantButton_);
    return false;
}

bool Bot::pressButtons() {
    Scene& scene = game_.scene();
    BoardManager& b = game_.board();
    // The scene's own list, not a copy: every click below returns at once.
    const auto& buttons = UiEventSystem::liveButtons(scene);
    if (!b.isGameOver()) waitingForRevive_ = false;
    if (revivesLeft_ > 0 && !waitingForRevive_)
        for (UiButton* button : buttons)
            if (button->usable() && button->node().name == "ReviveButton") {
                --revivesLeft_;
                waitingForRevive_ = true;
                button->click();
                return true;
            }
    for (UiButton* button : buttons) {
        if (!button->usable()) continue;
        const std::string& name = button->node().name;
        // The revive offer comes back for a frame when the video closes, before its reward clears the
        // rows: a player who watched it does not decline now.
        if (name == "GiveUp" && waitingForRevive_) continue;
        // Popups: collect the win, start a new game after a loss, skip a hint.
        if (name == "Collect" || name == "NoThanks" || name == "NewGame" || name == "GiveUp" ||
            name == "SuggestBombButton") {
            button->click();
            return true;
        }
    }
    if (strategy_ == BotStrategy::Spender && buyBoosters()) return true;
    // Two columns about to be overrun and the stars to pay for it: call in the bomb.
    if (strategy_ == BotStrategy::Greedy && boardFree() && b.star >= 200 &&
        threatenedColumns(b) >= 2 && b.ui && b.ui->buttonBomb && clickShownButton(b.ui->buttonBomb, bombButton_))
        return true;
    // A hint that holds the board (the bomb suggestion) without its button: skip it.
    if (b.lockingAlone && b.waitlockTime <= 0 && b.suggestTextContainer &&
        b.suggestTextContainer->activeInHierarchy()) {
        b.onClickSkipSuggestText();
        return true;
    }
    return false;
}

std::optional<BotDrag> Bot::dragFor(const BotMove& m) const {
    BoardManager& b = game_.board();
    Scene& scene = game_.scene();
    const Camera& cam = scene.camera();
    Node* piece = m.from.row < 0 ? b.preShooter.get() : &b.shooterAt(m.from.row, m.from.col)->node();
    if (!piece) return std::nullopt;
    Node* touch = piece->find("TouchCube");
    const Vec3 grip = touch ? touch->position() : piece->position();
    const Vec3 s0 = cam.worldToScreenPoint(grip);
    const Vec2 press(s0.x, s0.y);

    // Where the finger must go for the held shooter to stand over the target slot: the drag moves
    // the shooter by the finger's change in world x and z on the camera's plane.
    const Vec3 down = cam.screenToWorldPoint(Vec3(press, 0));
    const Vec3 slot = b.listSlot[m.to.row][m.to.col]->position();
    const Vec3 p = piece->position();
    const float dx = slot.x - p.x;
    const float dz = slot.z - (p.z + b.touchObjectDeltaFly.z);
    const Vec3 up = cam.up();
    const Vec3 right = cam.right();
    const Vec3 w = down + right * (dx / (std::abs(right.x) > 1e-6f ? right.x : 1.0f)) +
                   up * (dz / (std::abs(up.z) > 1e-6f ? up.z : 1.0f));
    const Vec3 s1 = cam.worldToScreenPoint(w);
    return BotDrag{press, Vec2(s1.x, s1.y)};
}

void Bot::planDrag(const BotMove& m) {
    const std::optional<BotDrag> drag = dragFor(m);
    if (!drag) return;
    const Vec2 press = drag->press, release = drag->release;
    auto touchFrame = [](TouchPhase phase, Vec2 at) {
        InputSnapshot in;
        in.touches.push_back(Touch{phase, at, 0});
        return in;
    };
    queued_.push_back(touchFrame(TouchPhase::Began, press));
    constexpr int steps = 4;
    for (int i = 1; i <= steps; ++i)
        queued_.push_back(
            touchFrame(TouchPhase::Moved, press + (release - press) * (static_cast<float>(i) / steps)));
    // The held shooter follows with a 0.02 s tween: give it two frames to arrive.
    queued_.push_back(touchFrame(TouchPhase::Stationary, release));
    queued_.push_back(touchFrame(TouchPhase::Stationary, release));
    queued_.push_back(touchFrame(TouchPhase::Ended, release));
}

InputSnapshot Bot::nextInput() {
    if (!queued_.empty()) {
        InputSnapshot in = std::move(queued_.front());
        queued_.pop_front();
        return in;
    }
    if (pressButtons()) return {};
    if (!boardFree()) return {};
    // Let the glide of the last step settle before the next pick-up.
    if (++idleFrames_ < 3) return {};
    idleFrames_ = 0;
    if (auto m = chooseMove()) {
        planDrag(*m);
        ++movesMade_;
        if (!queued_.empty()) {
            InputSnapshot in = std::move(queued_.front());
            queued_.pop_front();
            return in;
        }
    }
    return {};
}

}  // namespace mv
