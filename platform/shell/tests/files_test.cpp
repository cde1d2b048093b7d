// File search, presence tests, the cache rule, copying, the rewrite of a file in place of
// itself, folders and the CR LF writer.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "testsupport/OrdinaryUser.h"
#include "scratch.h"
#include "shell/files.h"

namespace {

// Run once, at the next flush of any file to the disk, before it: another program's work
// meanwhile (the fsync below stands in for the C library's for every caller in this program).
std::function<void()> beforeNextFlush;

} // namespace

extern "C" int fsync(int fd)
{
    static const auto flush = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    if (auto then = std::exchange(beforeNextFlush, nullptr)) then();
    return flush(fd);
}

namespace {

using Files = Scratch;

std::vector<std::string> found(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    shell::FileSearch s(folder, pattern);
    for (std::string n; s.next(n);) names.push_back(n);
    return names;
}

TEST(Pattern, MatchesWholeNamesWithoutCase)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.jpg", "a.jpg", true},
        {"*.jpg", "A.JPG", true},
        {"*.JPG", "holiday.Jpg", true},
        {"*.jpg", ".jpg", true},
        {"*.jpg", "a.jpg.ptn", false},
        {"*.jpg", "a.jpeg", false},
        {"*.jpg", "ajpg", false},
        {"*.jpeg", "c.JPEG", true},
        {"*.gif", "b.gif.ppv", false},
        {"*", "anything at all", true},
        {"*", "", true},
        {"?.bmp", "x.bmp", true},
        {"?.bmp", "xy.bmp", false},
        {"?.bmp", ".bmp", false},
        {"?.bmp", "\xC3\xA9.bmp", true},             // one character of two bytes
        {"??.bmp", "\xC3\xA9.bmp", false},
        {"?", "\xE2\x82\xAC", true},                 // three bytes
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},   // no blow-up
        {"Lumeret.exe", "LUMERET.EXE", true},
        {"Lumeret.exe", "Lumeret.exe.bak", false},
        {"\xC3\xA9*", "\xC3\x89.jpg", false},        // only ASCII folds
    };
    for (const auto& c : cases) EXPECT_EQ(shell::matchPattern(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST_F(Files, SearchGivesMatchesInDirectoryOrderFoldersIncludedDotsSkipped)
{
    std::string f = root + "/pics";
    for (const char* n : {"a.jpg", "B.JPG", "a.jpg.ptn", "c.jpeg", "x y.gif", "notes.txt"}) write(f + "/" + n, "x");
    std::filesystem::create_directory(f + "/trip.jpg");

    // the order readdir gives is the order expected
    std::vector<std::string> order;
    DIR* d = ::opendir(f.c_str());
    while (dirent* e = ::readdir(d)) order.push_back(e->d_name);
    ::closedir(d);
    auto expect = [&](const char* pattern) {
        std::vector<std::string> names;
        for (const auto& n : order)
            if (n != "." && n != ".." && shell::matchPattern(pattern, n)) names.push_back(n);
        return names;
    };

    std::vector<std::string> jpgs = found(f, "*.jpg");
    EXPECT_EQ(jpgs, expect("*.jpg"));
    std::vector<std::string> sorted = jpgs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"B.JPG", "a.jpg", "trip.jpg"}));

    std::vector<std::string> all = found(f, "*");
    EXPECT_EQ(all, expect("*"));
    EXPECT_EQ(all.size(), 7u);   // no "." or ".."
    EXPECT_EQ(found(f + "/", "*.gif"), (std::vector<std::string>{"x y.gif"}));
    EXPECT_TRUE(found(f, "*.bmp").empty());
    EXPECT_TRUE(found(root + "/missing", "*").empty());
    EXPECT_TRUE(found(f + "/a.jpg", "*").empty());   // a file is no folder
    EXPECT_TRUE(found("", "*").empty());
}

TEST_F(Files, SearchKeepsItsPlaceAcrossCallsAndMoves)
{
    std::string f = root + "/walk";
    for (int i = 0; i < 5; ++i) write(f + "/p" + std::to_string(i) + ".jpg", "x");
    std::vector<std::string> whole = found(f, "*.jpg");
    ASSERT_EQ(whole.size(), 5u);

    shell::FileSearch walk(f, "*.jpg");
    std::vector<std::string> seen;
    std::string name;
    ASSERT_TRUE(walk.next(name));
    seen.push_back(name);
    // other searches of the same folder in between do not disturb it
    EXPECT_EQ(found(f, "*.jpg"), whole);
    shell::FileSearch moved = std::move(walk);
    EXPECT_FALSE(walk.next(name));
    while (moved.next(name)) seen.push_back(name);
    EXPECT_EQ(seen, whole);
    name = "kept";
    EXPECT_FALSE(moved.next(name));   // the end stays the end
    EXPECT_EQ(name, "kept");
}

TEST_F(Files, PresenceTests)
{
    write(root + "/file", "x");
    std::filesystem::create_directory(root + "/dir");
    ::symlink((root + "/gone").c_str(), (root + "/dangling").c_str());
    ::symlink((root + "/dir").c_str(), (root + "/dirlink").c_str());
    struct Case {
        const char* name;
        bool exists, file, folder;
    } cases[] = {
        {"/file", true, true, false},     {"/dir", true, false, true},   {"/missing", false, false, false},
        {"/dangling", true, false, false}, {"/dirlink", true, false, true}, {"/file/x", false, false, false},
    };
    for (const auto& c : cases) {
        std::string p = root + c.name;
        EXPECT_EQ(shell::exists(p), c.exists) << c.name;
        EXPECT_EQ(shell::isFile(p), c.file) << c.name;
        EXPECT_EQ(shell::isFolder(p), c.folder) << c.name;
    }
    EXPECT_FALSE(shell::exists(""));
}

TEST_F(Files, CacheIsFreshOnlyWhenNotOlderThanThePicture)
{
    std::string pic = root + "/a.jpg", cache = root + "/a.jpg.ptn";
    write(pic, "p");
    write(cache, "c");
    auto setTime = [](const std::string& path, time_t sec, long nsec) {
        timespec t[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    };
    struct Case {
        time_t picSec;
        long picNsec;
        time_t cacheSec;
        long cacheNsec;
        bool fresh;
    } cases[] = {
        {1000, 0, 1000, 0, true},   {1000, 0, 1001, 0, true},         {1001, 0, 1000, 0, false},
        {1000, 500, 1000, 400, false}, {1000, 400, 1000, 500, true},
    };
    for (const auto& c : cases) {
        setTime(pic, c.picSec, c.picNsec);
        setTime(cache, c.cacheSec, c.cacheNsec);
        EXPECT_EQ(shell::isFreshCache(cache, pic), c.fresh) << c.picSec << "." << c.picNsec;
    }
    EXPECT_TRUE(shell::isFreshCache(cache, root + "/gone.jpg"));   // picture missing
    EXPECT_FALSE(shell::isFreshCache(root + "/none.ptn", pic));
    std::filesystem::create_directory(root + "/d.ptn");
    EXPECT_FALSE(shell::isFreshCache(root + "/d.ptn", root + "/gone.jpg"));   // a folder is no cache
}

TEST_F(Files, CopyReplacesTheTargetWholeOrNotAtAll)
{
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
    write(root + "/src.jpg", big);
    ::chmod((root + "/src.jpg").c_str(), 0640);
    write(root + "/out/dst.jpg", "old content");

    ASSERT_TRUE(shell::copyFile(root + "/src.jpg", root + "/out/dst.jpg"));
    EXPECT_EQ(read(root + "/out/dst.jpg"), big);
    struct stat st {};
    ASSERT_EQ(::stat((root + "/out/dst.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0600u);   // the source's bits (less the umask)
    ASSERT_TRUE(shell::copyFile(root + "/src.jpg", root + "/out/new.jpg"));
    EXPECT_EQ(read(root + "/out/new.jpg"), big);
    ASSERT_TRUE(shell::copyFile(root + "/out/new.jpg", root + "/out/new.jpg"));   // onto itself
    EXPECT_EQ(read(root + "/out/new.jpg"), big);

    // A name as long as names can be (two-byte characters where the temporary name is cut).
    std::string longest;
    while (longest.size() < 250) longest += "\xC3\xA9";
    longest += "x.jpg";
    ASSERT_TRUE(shell::copyFile(root + "/src.jpg", root + "/out/" + longest));
    EXPECT_EQ(read(root + "/out/" + longest), big);
    std::filesystem::remove(root + "/out/" + longest);

    write(root + "/out/keep.jpg", "keep");
    std::filesystem::create_directory(root + "/out/folder.jpg");
    EXPECT_FALSE(shell::copyFile(root + "/missing.jpg", root + "/out/keep.jpg"));
    EXPECT_FALSE(shell::copyFile(root + "/out", root + "/out/keep.jpg"));   // a folder is not copied
    EXPECT_FALSE(shell::copyFile(root + "/src.jpg", root + "/out/folder.jpg"));
    EXPECT_FALSE(shell::copyFile(root + "/src.jpg", root + "/nofolder/x.jpg"));
    EXPECT_EQ(read(root + "/out/keep.jpg"), "keep");
    EXPECT_EQ(entries(root + "/out"), 4u);   // dst, new, keep, folder.jpg: no temporary files
}

TEST_F(Files, FileRewriteWritesWhereALinkChainLeadsAndIntoAFileWithOtherNames)
{
    write(root + "/pics/real.jpg", "old picture");
    ::chmod((root + "/pics/real.jpg").c_str(), 0604);
    std::filesystem::create_directory(root + "/links");
    ::symlink("../pics/real.jpg", (root + "/links/first.jpg").c_str());
    ::symlink("first.jpg", (root + "/links/second.jpg").c_str());
    shell::FileRewrite viaLinks(root + "/links/second.jpg");
    EXPECT_EQ(viaLinks.target(), std::filesystem::canonical(root + "/pics/real.jpg").string());
    const std::string* old = viaLinks.read(100);
    ASSERT_NE(old, nullptr) << viaLinks.error();
    EXPECT_EQ(*old, "old picture");
    ASSERT_TRUE(viaLinks.replace("turned picture, longer than it was")) << viaLinks.error();
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/links/first.jpg"));
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/links/second.jpg"));
    EXPECT_EQ(read(root + "/pics/real.jpg"), "turned picture, longer than it was");
    struct stat st {};
    ASSERT_EQ(::stat((root + "/pics/real.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // A second name: the same file gets the content, shorter now, and no copy stays beside it.
    ::link((root + "/pics/real.jpg").c_str(), (root + "/other name.jpg").c_str());
    shell::FileRewrite named(root + "/other name.jpg");
    ASSERT_NE(named.read(100), nullptr);
    ASSERT_TRUE(named.replace("short")) << named.error();
    struct stat after {};
    ASSERT_EQ(::stat((root + "/pics/real.jpg").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(read(root + "/pics/real.jpg"), "short");
    EXPECT_EQ(entries(root + "/pics"), 1u);
    EXPECT_EQ(entries(root), 4u);   // home, pics, links, other name.jpg
}

TEST_F(Files, FileRewriteRefusesWhatItMayNotRewriteAndSaysWhy)
{
    write(root + "/a.jpg", "picture");
    ::symlink("gone.jpg", (root + "/dangling.jpg").c_str());
    std::filesystem::create_directory(root + "/folder.jpg");
    ::mkfifo((root + "/fifo.jpg").c_str(), 0600);
    const std::string real = std::filesystem::canonical(root).string();
    const struct {
        std::string path;
        size_t most;
        std::string error;
    } cases[] = {
        {root + "/dangling.jpg", 100, root + "/dangling.jpg cannot be found: No such file or directory"},
        {root + "/folder.jpg", 100, real + "/folder.jpg is not a file"},
        {root + "/fifo.jpg", 100, real + "/fifo.jpg is not a file"},
        {root + "/a.jpg", 3, real + "/a.jpg is too large (7 bytes)"},
        {"", 100, " cannot be found: No such file or directory"},
    };
    for (const auto& c : cases) {
        shell::FileRewrite file(c.path);
        EXPECT_EQ(file.read(c.most), nullptr) << c.path;
        EXPECT_EQ(file.error(), c.error);
        EXPECT_FALSE(file.replace("new"));
        EXPECT_EQ(file.error(), c.error);
    }
    EXPECT_EQ(read(root + "/a.jpg"), "picture");

    // Changed or replaced by another program between the read and the replace.
    shell::FileRewrite changed(root + "/a.jpg");
    ASSERT_NE(changed.read(100), nullptr);
    write(root + "/a.jpg", "another picture");
    EXPECT_FALSE(changed.replace("turned"));
    EXPECT_EQ(changed.error(), real + "/a.jpg was changed by another program meanwhile");
    shell::FileRewrite replaced(root + "/a.jpg");
    ASSERT_NE(replaced.read(100), nullptr);
    write(root + "/b.jpg", "another picture");
    std::filesystem::rename(root + "/b.jpg", root + "/a.jpg");
    EXPECT_FALSE(replaced.replace("turned"));
    EXPECT_EQ(read(root + "/a.jpg"), "another picture");
    EXPECT_EQ(entries(root), 5u);   // home and the four above: no temporary file
}

TEST_F(Files, FileRewriteLeavesASaveMadeWhileItsNewContentIsWrittenAsItIs)
{
    // Another program saves the picture after it was read, while the new content goes to the
    // disk: into the same file or as a new file renamed over it; the rewrite puts its new
    // content in place of the picture's (one name) or into it (a second name).
    const std::string real = std::filesystem::canonical(root).string();
    for (const bool secondName : {false, true}) {
        for (const bool saveRenames : {false, true}) {
            SCOPED_TRACE(std::string(secondName ? "a second name, " : "one name, ") +
                         (saveRenames ? "the save renamed over it" : "the save written into it"));
            std::filesystem::create_directory(root + "/pics");
            write(root + "/pics/a.jpg", "picture");
            if (secondName) {
                ASSERT_EQ(::link((root + "/pics/a.jpg").c_str(), (root + "/pics/b.jpg").c_str()), 0);
            }
            shell::FileRewrite file(root + "/pics/a.jpg");
            ASSERT_NE(file.read(100), nullptr);
            beforeNextFlush = [&] {
                write(root + "/saved", "saved meanwhile");
                if (saveRenames)
                    std::filesystem::rename(root + "/saved", root + "/pics/a.jpg");
                else
                    write(root + "/pics/a.jpg", read(root + "/saved")), std::filesystem::remove(root + "/saved");
            };
            EXPECT_FALSE(file.replace("turned"));
            EXPECT_EQ(beforeNextFlush, nullptr) << "nothing was flushed";
            beforeNextFlush = nullptr;
            EXPECT_EQ(file.error(), real + "/pics/a.jpg was changed by another program meanwhile");
            EXPECT_EQ(read(root + "/pics/a.jpg"), "saved meanwhile");
            if (secondName) {
                EXPECT_EQ(read(root + "/pics/b.jpg"), saveRenames ? "picture" : "saved meanwhile");
            }
            EXPECT_EQ(entries(root + "/pics"), secondName ? 2u : 1u) << "a new file stayed";
            std::filesystem::remove_all(root + "/pics");
        }
    }
}

TEST_F(Files, FileRewriteAsAnOrdinaryUserLeavesAnotherUsersFileTheirsAndSaysWhatIsRefused)
{
    if (auto why = OrdinaryUser::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    // Pictures in the ordinary user's folder: another user's, which the user may write through
    // its group (a new file would be the user's own), and the user's own write-only one.
    OrdinaryUser::HandOver(root);
    const std::string theirs = root + "/theirs.jpg", writeOnly = root + "/write only.jpg";
    write(theirs, "picture");
    ASSERT_EQ(::chown(theirs.c_str(), 1234, OrdinaryUser::kGid), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0660), 0);
    write(writeOnly, "picture");
    OrdinaryUser::HandOver(writeOnly);
    ASSERT_EQ(::chmod(writeOnly.c_str(), 0200), 0);
    struct stat before {};
    ASSERT_EQ(::stat(theirs.c_str(), &before), 0);
    const std::string real = std::filesystem::canonical(root).string();
    {
        OrdinaryUser user;
        shell::FileRewrite file(theirs);
        ASSERT_NE(file.read(100), nullptr) << file.error();
        EXPECT_TRUE(file.replace("turned picture")) << file.error();
        shell::FileRewrite refused(writeOnly);
        EXPECT_EQ(refused.read(100), nullptr);
        EXPECT_EQ(refused.error(), real + "/write only.jpg cannot be read: Permission denied");
    }
    struct stat after {};
    ASSERT_EQ(::stat(theirs.c_str(), &after), 0);
    EXPECT_EQ(read(theirs), "turned picture");
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, OrdinaryUser::kGid);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(entries(root), 3u);   // home and the two pictures: no copy stayed
}

// The rewrite into a file with other names on a small disk of the test's own (a tmpfs in a
// mount namespace of this process's own, so that no mount outlives it).
class FilesOnASmallDisk : public Scratch {
protected:
    void TearDown() override
    {
        if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH);
        Scratch::TearDown();
    }
    // Mounts a tmpfs of `size` ("256k") at root + "/disk"; false, with why, when it cannot be.
    bool mountDisk(const char* size, std::string& why)
    {
        const std::string disk = root + "/disk";
        std::filesystem::create_directory(disk);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            why = std::string("no tmpfs can be mounted here (") + std::strerror(errno) + ")";
            return false;
        }
        mounted = disk;
        return true;
    }
    std::string mounted;
};

TEST_F(FilesOnASmallDisk, ANewContentTheFileHasNoRoomForPutsTheOldBackOrKeepsTheCopyAndNamesIt)
{
    std::string why;
    if (!mountDisk("256k", why)) GTEST_SKIP() << why;
    // 256 KiB hold the 160 KiB copy of the new content and the old file, not the file grown to
    // it. An old file of 8 KiB of data takes its old content back; an old file of 1 MiB that is
    // all hole (never written) needs room for that too, and does not get it.
    const std::string disk = mounted;
    const std::string turned(160 << 10, 't');
    const struct {
        const char* name;
        std::string old;
        bool sparse;
    } cases[] = {
        {"the old content back", std::string(8 << 10, 'o'), false},
        {"the copy kept", std::string(1 << 20, '\0'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = disk + "/a.jpg";
        if (c.sparse) {
            write(picture, "");
            ASSERT_EQ(::truncate(picture.c_str(), off_t(c.old.size())), 0);
        } else {
            write(picture, c.old);
        }
        ASSERT_EQ(::link(picture.c_str(), (disk + "/b.jpg").c_str()), 0);
        struct stat before {};
        ASSERT_EQ(::stat(picture.c_str(), &before), 0);
        shell::FileRewrite file(picture);
        const std::string* old = file.read(2 << 20);
        ASSERT_NE(old, nullptr) << file.error();
        ASSERT_TRUE(*old == c.old);
        EXPECT_FALSE(file.replace(turned));
        struct stat after {};
        ASSERT_EQ(::stat(picture.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        std::vector<std::string> hidden;
        for (const auto& e : std::filesystem::directory_iterator(disk))
            if (e.path().filename().string().rfind(".~", 0) == 0) hidden.push_back(e.path().string());
        if (!c.sparse) {
            EXPECT_EQ(file.error(), picture + " cannot be written: No space left on device");
            EXPECT_TRUE(read(picture) == c.old) << "the old content is not back";
            EXPECT_EQ(hidden, std::vector<std::string>{});
        } else {
            ASSERT_EQ(hidden.size(), 1u);
            EXPECT_EQ(file.error(),
                      picture + " cannot be written (the new content is kept in " + hidden[0] + "): No space left on device");
            EXPECT_TRUE(read(hidden[0]) == turned) << "the copy does not hold the new content whole";
        }
        for (const auto& e : std::filesystem::directory_iterator(disk)) std::filesystem::remove(e.path());
    }
}

TEST_F(Files, AFittingNameIsCutToWhatTheFolderTakesAtACharactersStart)
{
    const size_t most = size_t(::pathconf(root.c_str(), _PC_NAME_MAX));
    const std::string ascii(most, 'n');
    std::string twoByte = "p";   // then two-byte characters: a cut at an even length falls inside one
    while (twoByte.size() + 2 <= most) twoByte += "\xC3\xA9";
    const size_t odd = twoByte.size();
    const struct {
        std::string folder, name;
        size_t extra;
        std::string fitting;
    } cases[] = {
        {root, "a.jpg", 9, "a.jpg"},
        {root, ascii, 0, ascii},
        {root, ascii, 7, ascii.substr(0, most - 7)},
        {root, twoByte, 0, twoByte},
        {root, twoByte, most - (odd - 1), twoByte.substr(0, odd - 2)},   // not inside the last é
        {root, twoByte, most - (odd - 2), twoByte.substr(0, odd - 2)},
        {root + "/missing", std::string(300, 'm'), 5, std::string(250, 'm')},     // 255 assumed
        {root, "a.jpg", most + 1, ""},
    };
    for (const auto& c : cases) {
        const std::string fitting = shell::fittingName(c.folder, c.name, c.extra);
        EXPECT_EQ(fitting, c.fitting) << c.name.size() << " bytes, " << c.extra << " more";
    }
    // What it gives and that many bytes more is a name the folder takes.
    const std::string page = shell::fittingName(root, twoByte, 5) + ".html";
    write(root + "/" + page, "page");
    EXPECT_EQ(read(root + "/" + page), "page");
}

TEST_F(Files, MakeFolderFailsWhenItExists)
{
    EXPECT_TRUE(shell::makeFolder(root + "/album"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/album"));
    EXPECT_FALSE(shell::makeFolder(root + "/album"));
    write(root + "/file", "x");
    EXPECT_FALSE(shell::makeFolder(root + "/file"));
    EXPECT_FALSE(shell::makeFolder(root + "/no/parent"));
    EXPECT_FALSE(shell::makeFolder(""));
}

TEST_F(Files, TextWriterWritesCrLfAndReplacesAtClose)
{
    std::string path = root + "/file_list.txt";
    write(path, "old");
    {
        shell::TextWriter out(path);
        EXPECT_TRUE(out.printLine("/media/album/"));
        EXPECT_TRUE(out.printLine("a b.jpg"));
        EXPECT_TRUE(out.print("raw"));
        EXPECT_TRUE(out.printLine(""));
        EXPECT_EQ(read(path), "old");   // nothing shows before close
        EXPECT_TRUE(out.close());
        EXPECT_TRUE(out.close());   // again: the same answer
        EXPECT_FALSE(out.printLine("late"));
    }
    EXPECT_EQ(read(path), "/media/album/\r\na b.jpg\r\nraw\r\n");
    EXPECT_EQ(entries(root), 2u);   // home and the file

    // long output goes through the buffer whole
    std::string line(1000, 'x');
    shell::TextWriter big(root + "/big.txt");
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(big.printLine(line));
    ASSERT_TRUE(big.close());
    EXPECT_EQ(std::filesystem::file_size(root + "/big.txt"), 200u * 1002u);
}

TEST_F(Files, TextWriterLeavesTheOldFileOnFailureOrWithoutClose)
{
    std::string path = root + "/page.html";
    write(path, "old page");
    {
        shell::TextWriter out(path);
        out.printLine("half a page");
    }   // never closed
    EXPECT_EQ(read(path), "old page");
    EXPECT_EQ(entries(root), 2u);

    shell::TextWriter nowhere(root + "/no/such/folder.txt");
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.printLine("x"));
    EXPECT_FALSE(nowhere.close());

    // the rename fails (a folder holds the name): close says so and nothing stays behind
    std::filesystem::create_directory(root + "/taken");
    write(root + "/taken/inside", "i");
    shell::TextWriter blocked(root + "/taken");
    EXPECT_TRUE(blocked.printLine("x"));
    EXPECT_FALSE(blocked.close());
    EXPECT_EQ(read(root + "/taken/inside"), "i");
    EXPECT_EQ(entries(root), 3u);
}

TEST_F(Files, TextWriterModesAndTheDirectWriter)
{
    std::string script = root + "/upload_to_internet.sh";
    shell::TextWriter sh(script);
    sh.setMode(0700);
    sh.print("#!/bin/sh\necho hi\n");
    ASSERT_TRUE(sh.close());
    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(read(script), "#!/bin/sh\necho hi\n");

    // a rewrite keeps the old file's mode
    shell::TextWriter again(script);
    again.print("#!/bin/sh\n");
    ASSERT_TRUE(again.close());
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // not atomic: the file is emptied at once and holds what was written when the writer goes
    std::string direct = root + "/direct.txt";
    write(direct, "previous");
    {
        shell::TextWriter out(direct, false);
        EXPECT_EQ(read(direct), "");
        out.printLine("one");
    }
    EXPECT_EQ(read(direct), "one\r\n");
}

} // namespace
