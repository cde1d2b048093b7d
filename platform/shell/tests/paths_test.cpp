// The join helper, the "My Pictures" mapping, the user's folders and the program folder.
#include <unistd.h>

#include "scratch.h"
#include "shell/paths.h"

namespace {

using Paths = Scratch;

// One row of a join table. The result is compared with expected byte for byte, so a doubled,
// missing or translated character fails the row.
struct JoinCase {
    const char* folder;
    const char* name;
    const char* expected;
};

TEST_F(Paths, JoinPutsOneSlashBetweenAndKeepsNamesAsBytes)
{
    // No folder here lies under the scratch home, so the documents mapping stays out of these
    // rows. At the seam "/pics/" + "/CD_WEB/" gives one slash and keeps the one at the end; an
    // empty folder still gets its slash, and so does an empty name.
    const JoinCase cases[] = {
        {"/pics", "a.jpg", "/pics/a.jpg"},
        {"/pics/", "a.jpg", "/pics/a.jpg"},
        {"", "a.jpg", "/a.jpg"},
        {"/", "a.jpg", "/a.jpg"},
        {"/pics/2004", "sub/a.jpg", "/pics/2004/sub/a.jpg"},
        {"/pics/", "/CD_WEB/", "/pics/CD_WEB/"},
        {"/pics", "x\\y.jpg", "/pics/x\\y.jpg"},   // a backslash in a file name is part of it
        {"/pics", "", "/pics/"},
        {"/media/E", "Lumeret.exe", "/media/E/Lumeret.exe"},
        {"/a b", "c d.jpg", "/a b/c d.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::join(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

TEST_F(Paths, MyPicturesOfTheDocumentsFolderIsThePicturesFolder)
{
    // The variable ends in a slash while the rows pass /u/Docs, so the match must not depend on
    // that slash.
    setEnv("XDG_DOCUMENTS_DIR", "/u/Docs/");
    setEnv("XDG_PICTURES_DIR", "/u/Bilder");
    // The joined path decides, not the name alone: in the third row "My Pictures" already sits in
    // the folder argument. The match has to end at a whole path component and begin at the start
    // of the path.
    const JoinCase cases[] = {
        {"/u/Docs", "/My Pictures/", "/u/Bilder/"},
        {"/u/Docs", "/My Pictures/Albums", "/u/Bilder/Albums"},
        {"/u/Docs/My Pictures/Albums", "holiday", "/u/Bilder/Albums/holiday"},
        {"/u/Docs", "My Pictures", "/u/Bilder"},
        {"/u/Docs", "My Pictures2", "/u/Docs/My Pictures2"},   // another name
        {"/u/Docs", "my pictures", "/u/Docs/my pictures"},     // exact prefix only
        {"/x/u/Docs", "My Pictures", "/x/u/Docs/My Pictures"},
        {"", "/My Pictures/Albums", "/My Pictures/Albums"},   // no documents folder known
    };
    for (const auto& c : cases) EXPECT_EQ(shell::join(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

TEST_F(Paths, UserFoldersFromEnvironmentThenUserDirsThenHome)
{
    EXPECT_EQ(shell::documentsFolder(), home + "/Documents");
    EXPECT_EQ(shell::picturesFolder(), home + "/Pictures");
    EXPECT_EQ(shell::specialfolder(5), home + "/Documents");
    EXPECT_EQ(shell::specialfolder(39), "");
    EXPECT_EQ(shell::specialfolder(0), "");

    // Written after the first lookups, so an answer remembered from them would fail below. $HOME
    // is expanded, \" becomes a plain quote and the slash at the end is dropped.
    write(home + "/.config/user-dirs.dirs",
          "# written by xdg-user-dirs-update\n"
          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
          "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
          "XDG_PICTURES_DIR=\"/srv/photo \\\"box\\\"/\"\n");
    EXPECT_EQ(shell::documentsFolder(), home + "/Dokumente");
    EXPECT_EQ(shell::picturesFolder(), "/srv/photo \"box\"");
    EXPECT_EQ(shell::join(home + "/Dokumente", "My Pictures/Albums"), "/srv/photo \"box\"/Albums");

    setEnv("XDG_DOCUMENTS_DIR", "/env/docs");
    EXPECT_EQ(shell::documentsFolder(), "/env/docs");
    // A relative value is passed over, and the lookup goes on to user-dirs.dirs rather than
    // straight to the default.
    setEnv("XDG_DOCUMENTS_DIR", "not/absolute");
    EXPECT_EQ(shell::documentsFolder(), home + "/Dokumente");

    // user-dirs.dirs follows the configuration folder
    setEnv("XDG_CONFIG_HOME", root + "/conf");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    // The file in ~/.config still says Dokumente, but the new configuration folder holds none, so
    // the default applies.
    EXPECT_EQ(shell::documentsFolder(), home + "/Documents");
}

TEST_F(Paths, ProgramFolderIsTheExecutablesUnlessSet)
{
    char exe[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the one byte held back supply it.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string folder = std::filesystem::path(exe).parent_path().string();
    EXPECT_EQ(shell::programFolder(), folder);
    setEnv("LUMERET_PROGRAM_FOLDER", "/opt/lumeret/");
    EXPECT_EQ(shell::programFolder(), "/opt/lumeret");
    // Set but empty counts as not set.
    setEnv("LUMERET_PROGRAM_FOLDER", "");
    EXPECT_EQ(shell::programFolder(), folder);
}

} // namespace
