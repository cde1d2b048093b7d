#pragma once
// The key value the main dialog's seek looks for: the key grid's Content texts converted by
// their fields' types and packed in the key's layout.

#include "KeyValue.h"

class CManagerDlg;

namespace keldman {

KeyValue SeekValue(CManagerDlg &main, int key);

} // namespace keldman
