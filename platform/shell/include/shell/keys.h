// The key state behind the programs' keydown: what the asynchronous key-state query answered,
// built from the key presses and releases that reach the program's own windows.
//
// The ui's key observer feeds it (app.setKeyObserver(shell::noteKey)). A key counts as down
// while it is held, and once more when it was pressed since the previous query of that key
// (a press and release between two queries is seen by the next one only). Keys are Windows
// virtual-key codes 0 to 255; other numbers are ignored and query false. Thread-safe.
#pragma once

namespace shell {

void noteKey(int vk, bool down);
bool keyQuery(int vk);

// Forgets every key: nothing held, nothing pressed. For when the program's windows lose the
// keyboard and cannot see the releases.
void clearKeys();

} // namespace shell
