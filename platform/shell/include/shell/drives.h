// Drives: the mount points of the system stand in for the drive letters A to Z.
//
// The mount table is read at each call from /proc/self/mounts, or from the file named by env
// LUMERET_MOUNTS_FILE (tests). Mount points are decoded from the table's octal escapes ("\040"
// is a blank). Kept: mount points that are folders now, of real file systems (overlay, the
// disks, USB sticks, network shares). Skipped: mount points under /proc and /sys, pseudo
// file systems (proc, sysfs, cgroup*, devpts, devtmpfs, mqueue, securityfs, debugfs, tracefs,
// bpf, pstore, configfs, fusectl, hugetlbfs, binfmt_misc, autofs, nsfs, efivarfs, selinuxfs,
// rpc_pipefs, the desktop's fuse helpers gvfsd-fuse and portal), tmpfs under /run and /dev,
// and mounted single files. Looking at a mount point may block while its device answers (a
// network share), as a drive letter did. Nothing throws; an unreadable table gives no drives.
// Any thread may call in.
#pragma once

#include <string>
#include <vector>

namespace shell {

// "/" first, then the others in the table's order, each once.
std::vector<std::string> drives();

// The drive (of drives()) holding path: the longest mount point that is path or a folder
// above it, compared by whole names without resolving links (a relative path is taken from
// the working folder). "" when none.
std::string driveOf(const std::string& path);

// The first drive whose root holds a regular file of that name (its case ignored, as the
// drive letters' file systems did); "" when none does.
std::string probeDrive(const std::string& marker = "Lumeret.exe");

} // namespace shell
