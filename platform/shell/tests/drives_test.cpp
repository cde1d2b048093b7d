// Drives from a mount table of our own making, the drive of a path, and the marker probe.
#include <unistd.h>

#include <vector>

#include "scratch.h"
#include "shell/drives.h"

namespace {

// Writes a mount table into the scratch folder and names it in LUMERET_MOUNTS_FILE, so the
// expected drives do not depend on what this machine has mounted.
class Drives : public Scratch {
protected:
    void SetUp() override
    {
        Scratch::SetUp();
        // "/usb stickX" begins with the whole name of "/usb stick", which catches a plain prefix
        // comparison. The table's ROOT/gone gets no folder here.
        for (const char* d : {"/usb stick", "/ram", "/net", "/tab\tname", "/usb stickX"})
            std::filesystem::create_directories(root + d);
        write(root + "/hostsfile", "127.0.0.1 localhost\n");
        // Mount tables write a blank in a path as octal \040 and a tab as \011. "/" and the usb
        // stick are each listed twice, and "/" is not the first line.
        std::string table =
            "proc /proc proc rw,nosuid 0 0\n"
            "sysfs /sys sysfs rw 0 0\n"
            "tmpfs /run/lock tmpfs rw 0 0\n"
            "tmpfs /dev/shm tmpfs rw 0 0\n"
            "/dev/sdb1 ROOT/usb\\040stick vfat rw 0 0\n"
            "overlay / overlay rw,lowerdir=/x 0 0\n"
            "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
            "tmpfs ROOT/ram tmpfs rw 0 0\n"
            "/dev/sda1 ROOT/hostsfile ext4 rw 0 0\n"
            "/dev/sdc1 ROOT/usb\\040stick vfat rw 0 0\n"
            "/dev/sdd1 ROOT/gone ext4 rw 0 0\n"
            "devpts /dev/pts devpts rw 0 0\n"
            "mqueue ROOT/ram/mq mqueue rw 0 0\n"
            "server:/export ROOT/net nfs4 rw 0 0\n"
            "/dev/sde1 ROOT/tab\\011name ext4 rw 0 0\n"
            "/dev/root / ext4 rw 0 0\n"
            "broken line\n"
            "/dev/sdf1 ROOT/usb\\040stickX ext4 rw 0 0\n";
        // Runs until no "ROOT" is left, so the scratch path must not contain that word itself.
        for (size_t at; (at = table.find("ROOT")) != std::string::npos;) table.replace(at, 4, root);
        write(root + "/mounts", table);
        setEnv("LUMERET_MOUNTS_FILE", root + "/mounts");
    }
};

TEST_F(Drives, RealFoldersOfTheMountTableRootFirst)
{
    // Eighteen lines come down to six drives: repeats, pseudo file systems, the plain file, the
    // missing folder and the broken line drop out. The type tmpfs alone does not decide, as
    // ROOT/ram stays while /run/lock and /dev/shm go.
    EXPECT_EQ(shell::drives(), (std::vector<std::string>{"/", root + "/usb stick", root + "/ram", root + "/net",
                                                          root + "/tab\tname", root + "/usb stickX"}));
    // Without a table not even "/" is a drive, so "/etc" has none.
    setEnv("LUMERET_MOUNTS_FILE", root + "/no-such-table");
    EXPECT_TRUE(shell::drives().empty());
    EXPECT_EQ(shell::driveOf("/etc"), "");
    EXPECT_EQ(shell::probeDrive(), "");
}

TEST_F(Drives, DriveOfIsTheLongestWholeNameMountPoint)
{
    struct Case {
        std::string path, drive;
    } cases[] = {
        {root + "/usb stick/DCIM/a.jpg", root + "/usb stick"},
        {root + "/usb stick", root + "/usb stick"},
        {root + "/usb stickX/a.jpg", root + "/usb stickX"},
        {root + "/usb stic", "/"},
        {root + "/ram/mq/x", root + "/ram"},   // the pseudo file system below is no drive
        {"/etc/hosts", "/"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::driveOf(c.path), c.drive) << c.path;

    // A relative path counts from the working directory, which the whole process shares, so it is
    // put back afterwards.
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir((root + "/net").c_str()), 0);
    EXPECT_EQ(shell::driveOf("sub/x.jpg"), root + "/net");
    ASSERT_EQ(::chdir(old), 0);
}

TEST_F(Drives, ProbeFindsTheFirstDriveHoldingTheMarkerFile)
{
    // "/" is among the drives too, so this holds only while the machine's root folder has no such
    // marker file.
    EXPECT_EQ(shell::probeDrive(), "");
    std::filesystem::create_directory(root + "/usb stick/Lumeret.exe");   // a folder does not count
    EXPECT_EQ(shell::probeDrive(), "");
    write(root + "/net/LUMERET.EXE", "marker");   // case ignored
    EXPECT_EQ(shell::probeDrive(), root + "/net");
    write(root + "/ram/Lumeret.exe", "marker");
    EXPECT_EQ(shell::probeDrive(), root + "/ram");   // the earlier drive wins
    EXPECT_EQ(shell::probeDrive("other.marker"), "");
    write(root + "/tab\tname/other.marker", "m");
    EXPECT_EQ(shell::probeDrive("other.marker"), root + "/tab\tname");
    EXPECT_EQ(shell::probeDrive(""), "");
    EXPECT_EQ(shell::probeDrive("../x"), "");
}

} // namespace
