// Fuzz target: LIKE walks over the string keys of arbitrary table files. Every key is
// walked with patterns made from its own first and last texts (their beginnings, in
// both cases, with wildcards after them), in both case modes, and again after the
// cursor was moved back; damaged keys must end the walks, never crash or hang.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "CKeld.h"
#include "scratch_file.h"

namespace {

constexpr int kMaxSteps = 2000;

// Patterns beginning like text: its first one to three characters, as they are and with
// the case of letters swapped, followed by '%' or '_%'.
void PatternsFrom(const std::string &text, std::vector<std::string> &out)
{
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        std::string p = text.substr(0, n), swapped = p;
        for (char &c : swapped)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                c = static_cast<char>(c ^ 0x20);
        out.push_back(p + "%");
        out.push_back(swapped + "_%");
    }
}

void Walks(CKeld &db, int k)
{
    char text[KELD_MAX_KEY_LEN + 8] = {};
    std::vector<std::string> patterns = {"", "%", "a%", "\xff%"};
    if (db.GetKeyFirst(k, text))
        PatternsFrom(text, patterns);
    if (db.GetKeyLast(k, text))
        PatternsFrom(text, patterns);
    int steps = 0;
    for (std::string &p : patterns) {
        for (int caseMode : {CASE_SENSITIVE, CASE_IGNORE}) {
            for (bool more = db.GetLike(k, p.data(), caseMode); more && steps < kMaxSteps; more = db.GetLikeNext(k))
                ++steps;
            if (db.GetLike(k, p.data(), caseMode) && db.GetKeyFirst(k, text))
                while (db.GetLikeNext(k) && steps < kMaxSteps)
                    ++steps;
            for (bool more = db.GetNotLike(k, p.data(), caseMode); more && steps < kMaxSteps / 2;
                 more = db.GetNotLikeNext(k))
                ++steps;
            (void)db.GetFieldStr(0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunOnTable(data, size, [](CKeld &db) {
        for (int k = 0; k < db.GetKeyNum(); ++k)
            Walks(db, k);
    });
    return 0;
}
