// The string-key slots of a string node: one buffer of 201 keys of keyLength + 1 bytes,
// owned by slot 0, with slot i pointing at key i.

#include <cstring>

#include "CKeld.h"

bool CKeld::CreateCharKeyBuff(char **const slots, int keyLength)
{
    if (slots == nullptr || keyLength < 0 || keyLength > KELD_MAX_KEY_LEN)
        return false;
    DeleteCharKeyBuff(slots);
    const std::size_t width = static_cast<std::size_t>(keyLength) + 1;
    char *block = new char[width * KELD_NODE_SLOTS]();
    for (int i = 0; i < KELD_NODE_SLOTS; ++i)
        slots[i] = block + width * static_cast<std::size_t>(i);
    return true;
}

bool CKeld::DeleteCharKeyBuff(char **const slots)
{
    if (slots == nullptr)
        return false;
    delete[] slots[0];
    std::memset(slots, 0, sizeof(char *) * KELD_NODE_SLOTS);
    return true;
}
