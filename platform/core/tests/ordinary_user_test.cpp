#include "testsupport/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The guard must make modes count for root, and hand back root's rights when it ends: the
// engine's and the picture programs' permission tests stand on both.
TEST(OrdinaryUserTest, ModesCountInsideTheGuardOnly)
{
    if (auto why = OrdinaryUser::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::string tmpl = (fs::temp_directory_path() / "ordinaryXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const std::string secret = (dir / "secret").string();
    std::ofstream(secret) << "x";
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string mine = (dir / "mine").string();
    std::ofstream(mine) << "y";
    OrdinaryUser::HandOver(mine);

    {
        OrdinaryUser user;
        errno = 0;
        EXPECT_EQ(open(secret.c_str(), O_RDONLY), -1);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(open((dir / "new").c_str(), O_CREAT | O_WRONLY, 0644), -1);   // folder not ours
        int fd = open(mine.c_str(), O_RDWR);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        // A forked child keeps the ordinary user's rights.
        pid_t pid = fork();
        if (pid == 0) _exit(open(secret.c_str(), O_RDONLY) == -1 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int fd = open(secret.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    fs::remove_all(dir);
}

}   // namespace
