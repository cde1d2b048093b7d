// Any bytes shown on screen and read back unedited are the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    if (ui::qt::fromQString(ui::qt::toQString(bytes)) != bytes) std::abort();
    return 0;
}
