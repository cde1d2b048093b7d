// The key state as the key poll sees it: held keys, and a press and release seen once.
#include <gtest/gtest.h>

#include "shell/keys.h"

namespace {

TEST(Keys, HeldWhileDownAndAPressSeenOnceByTheNextQuery)
{
    shell::clearKeys();
    const int shift = 16, tab = 9;
    // steps: 'd' key down, 'u' key up, 'q' query expecting the given answer
    struct Step {
        char what;
        int vk;
        bool expected;
    } steps[] = {
        {'q', shift, false},
        {'d', shift, false}, {'q', shift, true}, {'q', shift, true},   // held
        {'u', shift, false}, {'q', shift, false},                      // released after a query
        {'d', tab, false},   {'u', tab, false},  {'q', tab, true},     // pressed and released
        {'q', tab, false},                                             // ... seen once only
        {'d', tab, false},   {'u', tab, false},  {'d', tab, false},  {'u', tab, false},
        {'q', tab, true},    {'q', tab, false},                        // two presses: once too
        {'d', shift, false}, {'q', tab, false},  {'q', shift, true},   // keys apart
        {'d', 300, false},   {'q', 300, false},  {'q', -1, false},     // outside 0..255
    };
    int n = 0;
    for (const auto& s : steps) {
        ++n;
        if (s.what == 'd') shell::noteKey(s.vk, true);
        if (s.what == 'u') shell::noteKey(s.vk, false);
        if (s.what == 'q') {
            EXPECT_EQ(shell::keyQuery(s.vk), s.expected) << "step " << n;
        }
    }
    shell::clearKeys();
    EXPECT_FALSE(shell::keyQuery(shift));   // forgotten, although never released
}

} // namespace
