#pragma once
// The playback recorder: everything that happens on the board during a level, written as one compact
// text, and parsed back into numbers for the replay.
//
// Record format: each action is its code and arguments in decimal, single spaces between them, and a
// trailing ","; a shooter move has no "," and stands alone between two "|" marks, so splitting at "|"
// gives the segments between the player's moves.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour.h"

namespace mv {

class PlaybackData : public BehaviourT<PlaybackData> {
  public:
    static constexpr int32_t MOVE_SHOOTER = 1;
    static constexpr int32_t ADD_SHOOTER = 2;
    static constexpr int32_t BOMBARD = 3;
    static constexpr int32_t INSTANTSHOOTER = 4;
    static constexpr int32_t ADD_RUNNER = 11;
    static constexpr int32_t MOVE_RUNNER = 12;
    static constexpr int32_t REMOVE_RUNNER = 13;

    // The record; a record set before creation is replayed.
    std::string turnData;
    // The parsed record: segments of actions, each action its code followed by its arguments.
    std::vector<std::vector<std::vector<int32_t>>> step;

    // A record given by the scene is parsed at once.
    void awake() override;
    // In the development editor the space key replays the next segment.
    void update(float dt) override;

    // Recording: each appends one action to turnData.
    void addShooter(int32_t pow, int32_t row, int32_t col);
    void addRunner(int32_t value, int32_t row, int32_t col);
    void moveShooter(int32_t fromRow, int32_t fromCol, int32_t toRow, int32_t toCol);
    void moveRunner(int32_t fromRow, int32_t fromCol, int32_t toRow, int32_t toCol);
    void removeRunner(int32_t row, int32_t col);
    void doBombard();
    void doInstantShooter(int32_t pow);
    // A segment boundary.
    void nextTurn();
    void onReset();

    // Parses turnData into step. Every number must be a decimal 32-bit integer (optional leading "-",
    // digits only) and numbers are separated by exactly one space; empty parts between "," marks are
    // skipped. On any other text (letters, a "+", a double or trailing space, a number out of range)
    // nothing is kept: step is left empty, the line "Playback record is malformed at segment S: 'part'"
    // is logged (S counts segments from 0, part is the offending text between "," marks) and false is
    // returned.
    bool process();
    // Replays the first segment of step on the board of this node and drops it; nothing when step is
    // empty. An action with fewer numbers than its code needs is skipped with a log line.
    void dieenx();

  private:
    // A shooter move has been replayed: the starting board is behind.
    bool replayedMove_ = false;
};

}  // namespace mv
