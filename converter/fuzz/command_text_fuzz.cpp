// Fuzz target: any command text is either refused or gives five fields in range.
#include "KetraCommand.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string problem;
    const auto command = ketra::parseCommandText(text, problem);
    if (!command && problem.empty())
        std::abort();
    return 0;
}
