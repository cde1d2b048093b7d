#include "SeekValue.h"

#include <algorithm>

#include "CManagerDlg.h"

namespace keldman {

namespace {

// A key-grid text is taken through a work buffer of this size (the terminator included).
constexpr std::size_t kWorkBuffer = 1024;

} // namespace

KeyValue SeekValue(CManagerDlg &main, int key)
{
    KEY_INFO info{};
    if (!main.m_db.GetKeyInfo(key, info))
        return KeyValue{};
    std::vector<Bytes> parts;
    for (int j = 0; j < PartCount(info); ++j) {
        std::string text = main.m_gridKey.GetItemText(j + 1, 1).str();
        text.resize(std::min(text.size(), kWorkBuffer - 1));
        parts.push_back(PartFromText(main.m_db.GetFieldType(info.fieldNo[j]), text, info.length[j]));
    }
    return PackKey(info, parts);
}

} // namespace keldman
