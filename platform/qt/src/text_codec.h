// Model texts (bytes) on the screen: valid UTF-8 shows as it is; any other byte shows as a
// character of a private-use block (U+F700 + byte) and maps back to the same byte, so a text
// read back unedited is byte for byte the text shown. UTF-8 sequences that would themselves
// decode into that block are shown byte-wise too, so the mapping is reversible for every text.
#pragma once

#include <QString>
#include <QStringList>
#include <QList>
#include <string>
#include <vector>

#include "ui/prompts.h"

namespace ui::qt {

inline constexpr char32_t kByteBlock = 0xF700;

QString toQString(const std::string& bytes);
std::string fromQString(const QString& text);

// The programs' filter entries as Qt name filters ("Description (patterns)").
QStringList toQtFilters(const std::vector<FilterEntry>& entries);

}  // namespace ui::qt
