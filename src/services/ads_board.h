#pragma once
// What the ads manager needs of the board it serves: the analytics its events go to. The board
// implements it; the ads manager holds it as a weak handle, so the services know nothing of the board.
namespace mv {

class AnalyticManager;

class AdsBoard {
  public:
    // The board's analytics, or none.
    virtual AnalyticManager* adsAnalytics() const = 0;

  protected:
    ~AdsBoard() = default;
};

}  // namespace mv
