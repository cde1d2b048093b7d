// Header block: its size and every rule the engine applies before it trusts a header.

#include "check.h"
#include "format.h"
#include "header_check.h"

namespace {

void CheckHeader(tvxcheck::Context &ctx)
{
    if (ctx.length < keld::fmt::kHeaderSize) {
        ctx.Problem("file is " + std::to_string(ctx.length) + " bytes, shorter than a header block (" +
                    std::to_string(keld::fmt::kHeaderSize) + ")");
        return;
    }
    const DBHEADER &h = ctx.header;
    if (h.keyCount < 1)
        ctx.Problem("header has no key (key count " + std::to_string(h.keyCount) + ")");
    for (auto &p : keld::fmt::CheckHeader(h, ctx.length))
        ctx.Problem(p);
    if (h.recordCount < 0)
        ctx.Problem("record count " + std::to_string(h.recordCount) + " is negative");
}

TVXCHECK_REGISTER(100, "header", CheckHeader);

} // namespace
