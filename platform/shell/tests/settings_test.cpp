// The settings store: where the file lives, what it reads and writes, and that a failed or
// refused save leaves the file as it was.
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "scratch.h"
#include "shell/settings.h"

namespace {

using Settings = Scratch;

TEST_F(Settings, RoundTripInTheConfigFolderOfTheHome)
{
    EXPECT_EQ(shell::settingsPath("Lumeret"), home + "/.config/Lumeret/Lumeret.ini");
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), "");   // no file yet

    ASSERT_TRUE(shell::SaveSetting("Lumeret", "sourcedir", "path", "/media/pics/2004 summer"));
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "sourcedir", "drive", "/media/pics"));
    // The first "=" ends the key; a later one belongs to the value and has to come back with it.
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "programs", "packager", "my packager =x"));
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), "/media/pics/2004 summer");
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "drive"), "/media/pics");
    EXPECT_EQ(shell::GetSetting("Lumeret", "programs", "packager"), "my packager =x");
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "packager"), "");   // other section
    EXPECT_EQ(shell::GetSetting("Lumeret", "nosuch", "path"), "");
    EXPECT_EQ(shell::GetSetting("Other", "sourcedir", "path"), "");

    // GetSetting gives "" for a stored empty value and for a missing one alike, so the check below
    // cannot tell them apart.
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "sourcedir", "path", ""));   // stored empty
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), "");
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "sourcedir", "path", "/b"));
    // The second save of path replaced its line in place. Had the empty save removed the line,
    // path would now stand after drive, since new keys go to the end of their section.
    EXPECT_EQ(read(shell::settingsPath("Lumeret")),
              "[sourcedir]\npath=/b\ndrive=/media/pics\n\n[programs]\npackager=my packager =x\n");
}

TEST_F(Settings, FileAndFolderAreThePrivateOnesAndNoTemporaryFileStays)
{
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "s", "k", "v"));
    std::string path = shell::settingsPath("Lumeret");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home + "/.config/Lumeret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // a file another program made readable to all becomes private at the next save
    ::chmod(path.c_str(), 0644);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Old and new file exist side by side until the rename, so the new one cannot have the old
    // inode number; an equal number would mean the file was rewritten in place.
    ino_t before = st.st_ino;
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "s", "k", "w"));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(st.st_ino, before);   // a new file renamed into place, not the old one rewritten
    EXPECT_EQ(entries(home + "/.config/Lumeret"), 1u);
}

TEST_F(Settings, ReadsWhatAPersonWritesAndKeepsItWhenSaving)
{
    std::string path = home + "/.config/Lumeret/Lumeret.ini";
    write(path,
          "; kept comment\r\n"
          "orphan=before any section\r\n"
          "[ SourceDir ]\r\n"
          "  Path = /x/y \r\n"
          "noequals\r\n"
          "\r\n"
          "[other]\r\n"
          "path=/other\r\n");
    // Names are matched without regard to case or the blanks around them, but the value keeps its
    // blanks. The \r goes, as part of the line end.
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), " /x/y ");   // value bytes kept
    EXPECT_EQ(shell::GetSetting("Lumeret", "SOURCEDIR", "PATH"), " /x/y ");
    EXPECT_EQ(shell::GetSetting("Lumeret", "other", "path"), "/other");
    // A line before the first section header belongs to no section, not to the one that follows.
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "orphan"), "");

    ASSERT_TRUE(shell::SaveSetting("Lumeret", "sourcedir", "drive", "/d"));
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "other", "path", "/o2"));
    // The new key lands after the last line of its section and before the blank line that
    // separates the next. Lines not saved keep their \r\n, spelling and comments; the two written
    // ones end in \n alone.
    EXPECT_EQ(read(path),
              "; kept comment\r\n"
              "orphan=before any section\r\n"
              "[ SourceDir ]\r\n"
              "  Path = /x/y \r\n"
              "noequals\r\n"
              "drive=/d\n"
              "\r\n"
              "[other]\r\n"
              "path=/o2\n");
}

TEST_F(Settings, RefusedSavesChangeNothing)
{
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "s", "k", "old"));
    std::string path = shell::settingsPath("Lumeret");
    std::string before = read(path);
    // value is a std::string because one row holds a NUL, where a C string would end; the 5 counts
    // n, u, l, the NUL and x.
    struct Case {
        const char* app;
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"Lumeret", "s", "k", "two\nlines"}, {"Lumeret", "s", "k", "cr\r"},
        {"Lumeret", "s", "k", std::string("nul\0x", 5)},
        {"Lumeret", "s", "a=b", "v"},        {"Lumeret", "s", "", "v"},
        {"Lumeret", "s", "[k", "v"},         {"Lumeret", "s", ";k", "v"},
        {"Lumeret", "s]", "k", "v"},         {"Lumeret", "s\n", "k", "v"},
        {"Lumeret", " s", "k", "v"},         {"../evil", "s", "k", "v"},
        {"..", "s", "k", "v"},               {"", "s", "k", "v"},
    };
    // Each of these would break the file or its place. A line break in a value starts a line of
    // its own, key "a=b" would read back as key a with value "b=v", "[k" looks like a header and
    // ";k" like a comment, and "../evil" leads out of the configuration folder.
    for (const auto& c : cases) {
        EXPECT_FALSE(shell::SaveSetting(c.app, c.section, c.key, c.value)) << c.app << "|" << c.section << "|" << c.key;
    }
    EXPECT_EQ(read(path), before);
    EXPECT_EQ(shell::GetSetting("Lumeret", "s", "k"), "old");
    // root holds the home and nothing else, so a file or folder made through ".." would raise the
    // count.
    EXPECT_EQ(entries(root), 1u);   // nothing made beside the home
}

TEST_F(Settings, AFileThatCannotBeReadIsNeitherReadNorReplaced)
{
    // the settings file's place is taken by a folder: reads give "", saves fail, nothing is lost
    std::string path = home + "/.config/Lumeret/Lumeret.ini";
    // Linux lets a folder be opened for reading but fails the read itself. That differs from a
    // missing file, for which a save may start a new one.
    std::filesystem::create_directories(path);
    write(path + "/inside", "data");
    EXPECT_EQ(shell::GetSetting("Lumeret", "s", "k"), "");
    EXPECT_FALSE(shell::SaveSetting("Lumeret", "s", "k", "v"));
    // The file inside shows that the folder was not cleared away to make room for a settings file.
    EXPECT_EQ(read(path + "/inside"), "data");
    EXPECT_EQ(entries(home + "/.config/Lumeret"), 1u);   // no temporary file left
}

TEST_F(Settings, ConfigFolderComesFromXdgConfigHomeWhenAbsolute)
{
    // "ABS" stands for the scratch conf folder, whose path is known only at run time. The loop
    // skips those three characters and keeps the rest, so "ABS/" becomes root + "/conf/" and tests
    // the slash at the end.
    struct Case {
        const char* xdg;        // nullptr: unset
        std::string expected;   // the settings file
    } cases[] = {
        {nullptr, home + "/.config/App/App.ini"},
        {"", home + "/.config/App/App.ini"},
        {"relative/conf", home + "/.config/App/App.ini"},   // ignored, as XDG says
        {"ABS", root + "/conf/App/App.ini"},
        {"ABS/", root + "/conf/App/App.ini"},
    };
    for (const auto& c : cases) {
        if (!c.xdg)
            ::unsetenv("XDG_CONFIG_HOME");
        else if (std::string(c.xdg).rfind("ABS", 0) == 0)
            setEnv("XDG_CONFIG_HOME", root + "/conf" + (c.xdg + 3));
        else
            setEnv("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(shell::settingsPath("App"), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    // Relies on the last row of the table, which left XDG_CONFIG_HOME pointing at conf. That
    // folder does not exist yet, so the save has to create it.
    ASSERT_TRUE(shell::SaveSetting("App", "s", "k", "in xdg"));
    EXPECT_EQ(read(root + "/conf/App/App.ini"), "[s]\nk=in xdg\n");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(shell::GetSetting("App", "s", "k"), "");   // the home's file is another
}

TEST_F(Settings, ConcurrentSavesOfOneProcessLoseNothing)
{
    // Eight threads save a key each, all in one file. A save replaces the whole file, so two that
    // overlapped would let the later one put back an older copy of the other's line.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(shell::SaveSetting("Lumeret", "t", "k" + std::to_string(t), std::to_string(i)));
        });
    for (auto& th : threads) th.join();
    // Each thread saves 0 to 9 in order, so every key must end at 9; a smaller number or "" means
    // that a save was lost.
    for (int t = 0; t < 8; ++t) EXPECT_EQ(shell::GetSetting("Lumeret", "t", "k" + std::to_string(t)), "9");
}

} // namespace
