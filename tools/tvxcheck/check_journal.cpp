// The rollback journal beside the table (beside its real file, as the engine names it): a
// change left half-made is told as such (with how to put it back) instead of as the damage its
// half-written bytes look like, and so is a journal that holds bytes this user may not read; a
// damaged journal is told, and the table is then checked as it is.

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "check.h"
#include "journal_format.h"

namespace {

void CheckJournal(tvxcheck::Context &ctx)
{
    // The engine follows no link at the journal's name and takes nothing but a file for one.
    const std::string path = keld::jnl::PathOf(keld::core::RealFilePath(ctx.path));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0) {
        if (const std::string why = keld::jnl::UnreadableJournal(path, errno); !why.empty()) {
            ctx.Problem("the journal beside the table, " + path + ", cannot be read (" + why +
                        "): it may hold a change left half-made, whose half-written bytes the table's checks would "
                        "take for damage; the engine will not open the table for this user either. Check the table "
                        "as a user who may read the journal");
            ctx.stop = true;
        }
        return;   // none: no change was left
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;   // not a journal
    }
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
        ctx.asItIs = ctx.problems.size();
        return;
    }
}

TVXCHECK_REGISTER(50, "journal", CheckJournal);

} // namespace
