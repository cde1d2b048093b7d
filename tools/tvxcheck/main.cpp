// tvxcheck FILE...: opens each table file read-only, checks its invariants and prints
// every fault it finds. Exit status: 0 all files sound, 1 a fault found, 2 a file could
// not be read or the command line is wrong.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "check.h"
#include "fileio.h"

namespace tvxcheck {

// Runs the registered checks over the files named on the command line and turns their findings
// into messages and an exit status. Registration appends to one shared list; CheckFile sorts a
// copy of it and hands one Context to the checks in turn, which add to ctx.problems and may set
// ctx.stop. The list is a function-local static, so it exists at its first use even when a
// Registration is constructed during static initialisation.
std::vector<Check> &Registry()
{
    static std::vector<Check> checks;
    return checks;
}

Registration::Registration(int order, const char *name, CheckFn fn) { Registry().push_back({order, name, fn}); }

} // namespace tvxcheck

namespace {

int CheckFile(const char *path)
{
    tvxcheck::Context ctx;
    ctx.path = path;
    if (!ctx.file.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
        std::fprintf(stderr, "tvxcheck: %s: cannot open the file\n", path);
        return 2;
    }
    try {
        ctx.length = static_cast<std::int64_t>(ctx.file.GetLength());
        std::memset(&ctx.header, 0, sizeof ctx.header);
        ctx.headerBytes = keld::fmt::ReadHeader(ctx.file, ctx.header);
        auto checks = tvxcheck::Registry();
        // The stable sort keeps checks with equal order numbers in registration order.
        std::stable_sort(checks.begin(), checks.end(),
                         [](const tvxcheck::Check &a, const tvxcheck::Check &b) { return a.order < b.order; });
        for (const auto &c : checks) {
            const std::size_t before = ctx.problems.size();
            c.fn(ctx);
            // The check with order 100 decides headerSound: true only if it added no problem.
            if (c.order == 100)
                ctx.headerSound = ctx.problems.size() == before;
            if (ctx.stop)
                break;
        }
    } catch (const CFileException &e) {
        std::fprintf(stderr, "tvxcheck: %s: %s\n", path, e.what());
        return 2;
    }
    for (const auto &p : ctx.problems)
        std::printf("%s: %s\n", path, p.c_str());
    if (ctx.asItIs > 0 && ctx.problems.size() == ctx.asItIs)
        std::printf("%s: sound\n", path);
    if (!ctx.problems.empty())
        return 1;
    std::printf("%s: ok\n", path);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tvxcheck FILE.tvx...\n");
        return 2;
    }
    int status = 0;
    // A later file never lowers the status: results 0, 2, 1 give 2.
    for (int i = 1; i < argc; ++i)
        status = std::max(status, CheckFile(argv[i]));
    return status;
}
