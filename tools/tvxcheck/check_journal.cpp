// The rollback journal beside the table: a change left half-made is told as such (with how
// to put it back) instead of as the damage its half-written bytes look like; a damaged
// journal is told, and the table is then checked as it is.

#include <fcntl.h>
#include <unistd.h>

#include "check.h"
#include "journal_format.h"

namespace {

void CheckJournal(tvxcheck::Context &ctx)
{
    const std::string path = ctx.path + "-journal";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;   // none: no change was left
    const keld::jnl::Verdict v = keld::jnl::Inspect(fd);
    ::close(fd);
    switch (v.kind) {
    case keld::jnl::Kind::empty:
    case keld::jnl::Kind::finished: return;
    case keld::jnl::Kind::live:
        ctx.Problem("a change was left half-made: its journal " + path +
                    " holds what puts the table back as before it. Open the table for reading and writing with "
                    "the engine (keldman, or any program that opens it so) and the change is put back; then "
                    "check the table again");
        ctx.stop = true;
        return;
    case keld::jnl::Kind::older:
        ctx.Problem("a change was left half-made by an earlier version of the engine (its journal " + path +
                    "); open the table with that version to put it back, then check the table again");
        ctx.stop = true;
        return;
    case keld::jnl::Kind::damaged:
        ctx.Problem("the journal beside the table, " + path + ", is damaged (" + v.why +
                    "): the engine will not open the table while it is there, as the change it was saving "
                    "cannot be put back. Keep both files, or remove the journal to use the table as it is; "
                    "the table as it is:");
        return;
    }
}

TVXCHECK_REGISTER(50, "journal", CheckJournal);

} // namespace
