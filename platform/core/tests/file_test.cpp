#include "core/File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kShared = CFile::modeReadWrite | CFile::shareDenyNone;   // 66
constexpr unsigned kCreate = CFile::modeCreate | CFile::modeReadWrite;      // 0x1002

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "corefileXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const char *name) const { return (dir / name).string(); }
    static void Put(const std::string &path, const std::string &bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Get(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

TEST_F(FileTest, FlagValuesAreTheOnesTheEngineStores)
{
    EXPECT_EQ(kShared, 66u);
    EXPECT_EQ(kCreate, 0x1002u);
}

TEST_F(FileTest, ReadWriteSeekPositionLength)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("a").c_str(), kCreate));
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetPosition(), 11u);
    EXPECT_EQ(f.GetLength(), 11u);
    EXPECT_EQ(f.Seek(-5, CFile::end), 6u);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);   // short read at the end gives the count
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Seek(-11, CFile::current), 0u);
    EXPECT_EQ(f.Read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Writes reach the system at once: another reader sees them before Close.
    EXPECT_EQ(Get(Path("a")), "hello world");
    f.Seek(20, CFile::begin);
    EXPECT_EQ(f.Read(buf, 4), 0u);
    f.Write("!", 1);
    EXPECT_EQ(f.GetLength(), 21u);
}

TEST_F(FileTest, ErrorsThrowOneExceptionType)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("a").c_str(), kCreate));
    EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
    EXPECT_THROW(f.Seek(0, 7), CFileException);
    f.Close();
    char c;
    EXPECT_THROW(f.Read(&c, 1), CFileException);
    EXPECT_THROW(f.Write(&c, 1), CFileException);
    EXPECT_THROW(f.GetLength(), CFileException);

    CFile ro;
    ASSERT_TRUE(ro.Open(Path("a").c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_THROW(ro.Write("x", 1), CFileException);
}

TEST_F(FileTest, OpenFailuresReportFalse)
{
    CFile f;
    CFileException::Cause cause = CFileException::none;
    EXPECT_FALSE(f.Open(Path("missing").c_str(), kShared, &cause));
    EXPECT_EQ(cause, CFileException::fileNotFound);
    EXPECT_FALSE(f.Open(dir.string().c_str(), kShared));
    EXPECT_FALSE(f.Open(nullptr, kShared));
    EXPECT_FALSE(f.Open("", kShared));
    EXPECT_FALSE(f.Open(Path("no/such/dir/x").c_str(), kCreate));
    // Only regular files: a FIFO would block the open or a read, a device never ends.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(f.Open(Path("fifo").c_str(), kShared));
    EXPECT_FALSE(f.Open(Path("fifo").c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_FALSE(f.Open("/dev/zero", CFile::modeRead | CFile::shareDenyNone));
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileTest, TwoSharedOpenersCoexist)
{
    Put(Path("t"), "abc");
    CFile a, b;
    ASSERT_TRUE(a.Open(Path("t").c_str(), kShared));
    ASSERT_TRUE(b.Open(Path("t").c_str(), kShared));
    a.Write("X", 1);
    char c = 0;
    EXPECT_EQ(b.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'X');
}

TEST_F(FileTest, CreateOnAHeldFileFailsAndLeavesItIntact)
{
    Put(Path("t"), "precious");
    CFile holder;
    ASSERT_TRUE(holder.Open(Path("t").c_str(), kShared));
    CFile creator;
    CFileException::Cause cause = CFileException::none;
    EXPECT_FALSE(creator.Open(Path("t").c_str(), kCreate, &cause));
    EXPECT_EQ(cause, CFileException::sharingViolation);
    EXPECT_EQ(Get(Path("t")), "precious");
    holder.Close();
    ASSERT_TRUE(creator.Open(Path("t").c_str(), kCreate));
    EXPECT_EQ(creator.GetLength(), 0u);   // truncated once nobody holds it
}

TEST_F(FileTest, ACreatedFileIsHeldExclusively)
{
    CFile creator;
    ASSERT_TRUE(creator.Open(Path("t").c_str(), kCreate));
    CFile other;
    EXPECT_FALSE(other.Open(Path("t").c_str(), kShared));
    EXPECT_FALSE(other.Open(Path("t").c_str(), CFile::modeRead | CFile::shareDenyNone));
    creator.Close();
    EXPECT_TRUE(other.Open(Path("t").c_str(), kShared));
}

TEST_F(FileTest, MoveKeepsTheDescriptorAndLock)
{
    CFile a;
    ASSERT_TRUE(a.Open(Path("t").c_str(), kCreate));
    CFile b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(b.IsOpen());
    CFile other;
    EXPECT_FALSE(other.Open(Path("t").c_str(), kShared));
}

} // namespace
