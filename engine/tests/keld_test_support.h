#pragma once
// Shared helpers of the engine tests: a fixture with a private temporary folder, byte
// access to the files a test wrote, and running tvxcheck on them.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CKeld.h"

namespace keldtest {

using Bytes = std::vector<unsigned char>;

inline constexpr int kOpenShared = CFile::modeReadWrite | CFile::shareDenyNone;   // 66
inline constexpr int kOpenExclusive = CFile::modeReadWrite | CFile::shareExclusive;   // 18
inline constexpr int kHeaderSize = 15472;

inline Bytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::int16_t I16At(const Bytes &b, std::size_t off)
{
    return static_cast<std::int16_t>(b.at(off) | (b.at(off + 1) << 8));
}

inline std::int32_t I32At(const Bytes &b, std::size_t off)
{
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(b.at(off + i)) << (8 * i);
    return static_cast<std::int32_t>(u);
}

inline void PutI16(Bytes &b, std::size_t off, std::int16_t v)
{
    b.at(off) = static_cast<unsigned char>(v);
    b.at(off + 1) = static_cast<unsigned char>(static_cast<std::uint16_t>(v) >> 8);
}

inline void PutI32(Bytes &b, std::size_t off, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(off + i) = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

inline std::string TextAt(const Bytes &b, std::size_t off, std::size_t slot)
{
    std::string s;
    for (std::size_t i = 0; i < slot && b.at(off + i) != 0; ++i)
        s.push_back(static_cast<char>(b.at(off + i)));
    return s;
}

// Reproducible pseudo-random bytes: the same n and seed give the same bytes.
inline Bytes PatternBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = static_cast<unsigned char>(rng());
    return b;
}

// s with the letter at i made upper case where bit i % 16 of bits is set: the same name in
// changing letter case, for keys that ignore it.
inline std::string MixedCase(std::string s, std::uint32_t bits)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((bits >> (i % 16)) & 1)
            s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
}

// Hex dump of count bytes from off, 16 to a line, for failure messages.
inline std::string HexDump(const Bytes &b, std::size_t off, std::size_t count)
{
    std::string out;
    char buf[32];
    for (std::size_t i = 0; i < count && off + i < b.size(); ++i) {
        if (i % 16 == 0) {
            std::snprintf(buf, sizeof buf, "%s%05zu:", i ? "\n" : "", off + i);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, " %02x", b[off + i]);
        out += buf;
    }
    return out;
}

struct ToolResult {
    int status = -1;     // exit status, -1 when the program did not exit normally
    std::string output;  // standard output and error
};

// Runs tvxcheck on table files (one run for all: sanitizer builds start slowly); prefix: the
// words that run it as another user (OrdinaryUser::CommandPrefix()).
inline ToolResult RunTvxcheck(const std::vector<std::string> &paths, const std::vector<std::string> &prefix = {})
{
    ToolResult r;
    std::string cmd;
    for (const auto &word : prefix)
        cmd += "'" + word + "' ";
    cmd += std::string("'") + TVXCHECK_PATH + "'";
    for (const auto &path : paths)
        cmd += " '" + path + "'";
    cmd += " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int st = pclose(p);
    if (st != -1 && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    return r;
}

inline ToolResult RunTvxcheck(const std::string &path) { return RunTvxcheck(std::vector<std::string>{path}); }

// Whether tvxcheck's output reports path as sound.
inline bool TvxcheckSaysOk(const ToolResult &r, const std::string &path)
{
    return r.output.find(path + ": ok\n") != std::string::npos;
}

// LIKE by its definition, one character at a time: '%' any run, '_' one character, letters
// A to Z folded unless exactCase.
inline bool ReferenceLike(const char *t, const char *p, bool exactCase)
{
    auto fold = [&](char c) { return (!exactCase && c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (*p == 0)
        return *t == 0;
    if (*p == '%')
        return ReferenceLike(t, p + 1, exactCase) || (*t != 0 && ReferenceLike(t + 1, p, exactCase));
    if (*t == 0)
        return false;
    if (*p == '_' || fold(*p) == fold(*t))
        return ReferenceLike(t + 1, p + 1, exactCase);
    return false;
}

// Ends a forked child with what body returns (its exit status), or 99 when body throws: an
// exception the child did not expect must not carry it on into the rest of the test program.
template <class Body> [[noreturn]] void EndChild(Body &&body)
{
    int status = 99;
    try {
        status = body();
    } catch (...) {
    }
    _exit(status);
}

// A temporary folder of its own, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "keldtestXXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        path = std::filesystem::canonical(tmpl);   // the engine names journals by real paths
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string Path(const std::string &name) const { return (path / name).string(); }

    std::filesystem::path path;
};

// A test with its own temporary folder, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_temp = std::make_unique<TempDir>();
        m_dir = m_temp->path;
    }
    void TearDown() override { m_temp.reset(); }

    std::string Path(const std::string &name) const { return (m_dir / name).string(); }

    // Asserts that tvxcheck finds nothing wrong with the files.
    static void ExpectTvxcheckClean(const std::string &path) { ExpectTvxcheckClean(std::vector<std::string>{path}); }
    static void ExpectTvxcheckClean(const std::vector<std::string> &paths)
    {
        const ToolResult r = RunTvxcheck(paths);
        EXPECT_EQ(r.status, 0) << r.output;
    }

    std::filesystem::path m_dir;

private:
    std::unique_ptr<TempDir> m_temp;
};

} // namespace keldtest
