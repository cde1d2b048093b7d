/*
 * Remembers under one mutex, for codes 0 to 255, whether a key is down and whether it went down
 * since last asked, so a tap between two queries is not lost.
 */
#include "shell/keys.h"

#include <array>
#include <mutex>

namespace shell {
namespace {

struct KeyState {
    bool held = false;
    bool pressedSinceQuery = false;
};

std::mutex g_keysMutex;
std::array<KeyState, 256> g_keys;

bool known(int vk) { return vk >= 0 && vk < int(g_keys.size()); }

} // namespace

void noteKey(int vk, bool down)
{
    if (!known(vk)) return;
    std::lock_guard<std::mutex> lock(g_keysMutex);
    KeyState& k = g_keys[size_t(vk)];
    k.held = down;
    if (down) k.pressedSinceQuery = true;
}

bool keyQuery(int vk)
{
    if (!known(vk)) return false;
    std::lock_guard<std::mutex> lock(g_keysMutex);
    KeyState& k = g_keys[size_t(vk)];
    bool result = k.held || k.pressedSinceQuery;
    // Asking uses up the tap, while a held key keeps answering true.
    k.pressedSinceQuery = false;
    return result;
}

void clearKeys()
{
    std::lock_guard<std::mutex> lock(g_keysMutex);
    g_keys.fill(KeyState{});
}

} // namespace shell
