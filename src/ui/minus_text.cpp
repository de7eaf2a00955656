/*
 * Writes a minus sign and the shortened number into a label, and counts down to switching its node
 * off.
 */
#include "ui/minus_text.h"

#include "ui/number_format.h"

namespace mv {

void MinusText::setNumber(double number) {
    node().render.text = number >= 1e12 ? std::string("-") : std::string("-").append(shortNumber(number));
}

std::string MinusText::toString(double number, double min, const std::string& name) const {
    return abbreviate(number, min, name);
}

void MinusText::update(float dt) {
    // Without this return, a label with no countdown would be hidden on its first update.
    if (timeInvisible <= 0) return;
    timeInvisible -= dt;
    if (timeInvisible <= 0) node().setActive(false);
}

}  // namespace mv
