#pragma once
// tvxcheck's checks. Each check is a function over the opened file that reports what it
// finds wrong through Problem(); it registers itself with TVXCHECK_REGISTER in its own
// source file, so a new group of invariants (trees, chains, free lists, blobs) is a new
// file in this folder and nothing else changes.

#include <cstdint>
#include <string>
#include <vector>

#include "CKeld.h"

namespace tvxcheck {

struct Context {
    CFile file;                 // opened read-only
    std::string path;
    std::int64_t length = 0;    // bytes in the file
    DBHEADER header{};          // as read; bytes past the end of a short file are zero
    unsigned headerBytes = 0;   // header bytes the file had
    bool headerSound = false;   // the header checks found nothing; later checks rely on it
    bool stop = false;          // the checks after this one would mislead (a change left half-made)
    // Problems before the report of the table as it is, which follows a damaged journal's (0:
    // none such); when no fault follows, the table as it is is sound.
    std::size_t asItIs = 0;
    std::vector<std::string> problems;

    void Problem(const std::string &text) { problems.push_back(text); }
};

using CheckFn = void (*)(Context &);

// Registers fn to run in ascending order (the header checks are 100; checks that need a
// sound header run later and return at once when ctx.headerSound is false).
struct Registration {
    Registration(int order, const char *name, CheckFn fn);
};

struct Check {
    int order;
    const char *name;
    CheckFn fn;
};
std::vector<Check> &Registry();

} // namespace tvxcheck

#define TVXCHECK_REGISTER(order, name, fn) \
    static const ::tvxcheck::Registration tvxcheck_registration_##fn(order, name, fn)
