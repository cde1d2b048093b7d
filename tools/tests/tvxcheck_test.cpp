// tvxcheck as a command: what it prints and its exit status.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "format.h"

namespace fs = std::filesystem;
namespace fmt = keld::fmt;

namespace {

// Runs the built tvxcheck through a shell on small header-only files and compares its exit status
// and printed text. The status is 0 for a sound file, 1 for a file with faults and 2 for wrong
// usage or a file that cannot be opened. The fixture builds one sound header before each test; a
// test alters a copy of it, so the reported faults come from the fields it changed.
struct ToolRun {
    int status = -1;
    std::string output;
};

// The arguments reach the shell as written, so callers put paths in single quotes. Standard error
// is folded into output, which lets the tests search for messages there. The status stays -1 when
// the pipe cannot be opened or the tool did not exit normally.
ToolRun Tvxcheck(const std::string &args)
{
    ToolRun r;
    FILE *p = popen((std::string("'") + TVXCHECK_PATH + "' " + args + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    size_t n;
    // Reading to the end before pclose keeps the tool from blocking on a full pipe or being cut
    // off while it still prints.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int st = pclose(p);
    if (st != -1 && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    return r;
}

class TvxcheckTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's final name over the X characters, so it needs this writable
        // string.
        std::string tmpl = (fs::temp_directory_path() / "tvxcheckXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // A sound header: one integer field with a unique key.
        std::memset(&header, 0, sizeof header);
        std::strcpy(header.fieldName[0], "n");
        header.fieldType[0] = FIELD_INT;
        header.fieldSize[0] = 4;
        header.fieldCount = 1;
        header.recordLength = 4;
        std::strcpy(header.keyName[0], "n");
        header.keyType[0] = KEY_UNIQUE;
        header.keyLength[0][0] = 4;
        header.keyPartCount[0] = -1;
        header.keyCount = 1;
        // The zeros from memset would count as file positions: the tree check takes only a
        // negative root for an empty tree, and then wants both leaf positions at -1.
        for (int k = 0; k < KELD_MAX_KEYS; ++k)
            header.rootPos[k] = header.firstLeaf[k] = header.lastLeaf[k] = -1;
        header.deletedHead = header.freeDupHead = header.freeChunkHead = -1;
        std::strcpy(header.version, "2.60");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Encodes a whole block and writes its first cut bytes, so cut may be at most kHeaderSize. The
    // returned path is unquoted.
    std::string Write(const std::string &name, const DBHEADER &h, std::size_t cut = fmt::kHeaderSize)
    {
        std::vector<unsigned char> b(fmt::kHeaderSize);
        fmt::EncodeHeader(h, b.data());
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                                   static_cast<std::streamsize>(cut));
        return path;
    }

    fs::path dir;
    DBHEADER header;
};

TEST_F(TvxcheckTool, ASoundFileIsOk)
{
    const std::string path = Write("good.tvx", header);
    const ToolRun r = Tvxcheck("'" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, path + ": ok\n");
}

TEST_F(TvxcheckTool, EveryFaultIsPrintedAndTheStatusIsOne)
{
    DBHEADER h = header;
    h.recordLength = 1000000000;
    h.keyType[0] = 7;
    h.deletedHead = 5;
    h.recordCount = -3;
    // Four faults in one header show that the tool goes on after the first.
    const std::string path = Write("bad.tvx", h);
    const ToolRun r = Tvxcheck("'" + path + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("record length 1000000000"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("key 0: key type 7"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("deleted-record list head 5"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("record count -3"), std::string::npos) << r.output;
}

TEST_F(TvxcheckTool, ShortFilesAndKeylessHeaders)
{
    const ToolRun cut = Tvxcheck("'" + Write("cut.tvx", header, 200) + "'");
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.output.find("shorter than a header block"), std::string::npos) << cut.output;
    DBHEADER h = header;
    h.keyCount = 0;
    const ToolRun keyless = Tvxcheck("'" + Write("keyless.tvx", h) + "'");
    EXPECT_EQ(keyless.status, 1);
    EXPECT_NE(keyless.output.find("no key"), std::string::npos) << keyless.output;
}

TEST_F(TvxcheckTool, UsageAndUnreadableFiles)
{
    EXPECT_EQ(Tvxcheck("").status, 2);
    const ToolRun missing = Tvxcheck("'" + (dir / "missing.tvx").string() + "'");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("cannot open"), std::string::npos);
    // Several files: the worst status wins, every file is reported.
    DBHEADER bad = header;
    bad.storageMode = 3;
    const ToolRun both =
        Tvxcheck("'" + Write("good.tvx", header) + "' '" + Write("bad.tvx", bad) + "' '" + (dir / "none").string() + "'");
    // Alone the files would give 0, 1 and 2, so the run gives 2.
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.output.find("good.tvx: ok"), std::string::npos) << both.output;
    EXPECT_NE(both.output.find("storage mode 3"), std::string::npos) << both.output;
}

} // namespace
