#pragma once
// The floating damage label over a runner: "-" and the short number, hidden again after a while.
#include <string>

#include "platform/behaviour.h"

namespace mv {

class MinusText : public BehaviourT<MinusText> {
  public:
    float timeInvisible = 0;  // seconds until the node hides itself; 0 or less: no countdown

    // Writes "-" and the short format of `number` to this node's text label; values from 10^12 on
    // show the minus sign alone.
    void setNumber(double number);
    // The abbreviation step of the short format.
    std::string toString(double number, double min, const std::string& name) const;

    void update(float dt) override;
};

}  // namespace mv
