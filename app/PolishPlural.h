#pragma once
// Polish nouns after a number: "1 marka", "3 marki", "40 marek".

namespace app {

// The form for count: one (exactly 1), few (ending in 2 to 4, but not 12 to
// 14), or many (all others, 0 included).
const char* PolishPlural(int count, const char* one, const char* few, const char* many);

} // namespace app
