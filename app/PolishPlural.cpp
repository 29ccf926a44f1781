/*
 * Picks one of three Polish noun forms for a count by testing its last digit and its last two
 * digits.
 */
#include "app/PolishPlural.h"

namespace app {

const char* PolishPlural(int count, const char* one, const char* few, const char* many) {
    if (count == 1)
        return one;
    const int last = count % 10;
    const int lastTwo = count % 100;
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return few;
    return many;
}

} // namespace app
