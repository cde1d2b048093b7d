// Fuzz target: the JPEG header reader, the quality estimate and both quarter turns on arbitrary
// bytes must fail cleanly or give a file that reads back as a JPEG of the turned size.
#include "JpegHeader.h"
#include "JpegTurn.h"
#include "gdi/pixel_budget.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Headers may claim any size up to 65535 x 65535: a budget of a few megapixels keeps each
    // run within the fuzzer's memory and time (the budget is read at its first use).
    static const bool smallBudget = ::setenv(gdi::kPixelBudgetVariable, "4000000", 1) == 0;
    (void)smallBudget;
    const std::span<const unsigned char> bytes(data, size);
    const std::optional<lumeret::JpegHeader> header = lumeret::readJpegHeader(bytes);
    if (header) {
        const int quality = lumeret::estimateJpegQuality(*header).quality;
        if (quality < 1 || quality > 100)
            std::abort();
        for (const lumeret::JpegSegment &s : header->metadata)
            if (s.offset > size || s.size > size - s.offset)
                std::abort();
    }
    for (lumeret::QuarterTurn turn : {lumeret::QuarterTurn::Clockwise, lumeret::QuarterTurn::Anticlockwise}) {
        const lumeret::JpegTurnResult result = lumeret::turnJpeg(bytes, turn);
        if (result.way == lumeret::JpegTurnResult::Way::Failed)
            continue;
        const std::optional<lumeret::JpegHeader> turned = lumeret::readJpegHeader(result.bytes);
        if (!header || !turned || turned->width != header->height || turned->height != header->width)
            std::abort();
    }
    return 0;
}
