#pragma once
// The popups with behaviour of their own: the star collection, the revive countdown, game over.
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "ui/board_counters.h"

namespace mv {

class UIManager;

class UIPopup : public BehaviourT<UIPopup> {};

class CollectPopup : public BehaviourT<CollectPopup> {
  public:
    NodeRef raw;  // the star icon cloned for every flying star ("IconContainer")
    Ref<BoardCounters> boardManager;

    float startCollect(int count, Node* from, Node* to);
    std::vector<NodeRef> generateStar(int count, Node* from);
};

class ReviveManager : public BehaviourT<ReviveManager> {
  public:
    NodeRef timeText;  // text label showing the seconds left
    Ref<UIManager> ui;
    int timeCount = 5;

    void startCounting();
    void counting();

  private:
    void scheduleStep();
    unsigned countSerial_ = 0;  // a restarted countdown drops the steps of the one before
};

class GameOverManager : public BehaviourT<GameOverManager> {
  public:
    NodeRef contentText;
    void setTextContent(const std::string& c);
};

}  // namespace mv
