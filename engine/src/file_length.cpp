// Remembered lengths of open table files (see file_length.h).

#include "file_length.h"

#include <mutex>
#include <unordered_map>

namespace keld::io {

namespace {

struct Lengths {
    std::mutex lock;
    std::unordered_map<const CFile *, std::int64_t> byFile;
};

Lengths &Store()
{
    static Lengths store;
    return store;
}

} // namespace

std::int64_t KnownLength(const CFile &file)
{
    Lengths &s = Store();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.byFile.find(&file);
        if (it != s.byFile.end())
            return it->second;
    }
    return FreshLength(file);
}

std::int64_t FreshLength(const CFile &file)
{
    const auto length = static_cast<std::int64_t>(file.GetLength());
    Lengths &s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.byFile[&file] = length;
    return length;
}

void ForgetLength(const CFile &file)
{
    Lengths &s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.byFile.erase(&file);
}

} // namespace keld::io
