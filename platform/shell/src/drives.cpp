/*
 * Turns the text of the mount table into a list of usable folders and answers two questions from
 * it: which one holds a path, and which one has a marker file at its root. The table is split into
 * lines and fields, filtered by file system type and place, and then checked against the disk.
 * Nothing is kept between calls, so both lookups read the table again and see mounts as they are
 * at that moment.
 */
#include "shell/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "shell/files.h"
#include "sys.h"

namespace shell {
namespace {

// File systems that hold no user's files.
constexpr std::string_view kPseudo[] = {
    "proc",      "sysfs",      "devpts",    "devtmpfs", "mqueue",    "securityfs", "debugfs",
    "tracefs",   "bpf",        "pstore",    "configfs", "fusectl",   "hugetlbfs",  "binfmt_misc",
    "autofs",    "nsfs",       "efivarfs",  "selinuxfs", "rpc_pipefs", "fuse.gvfsd-fuse",
    "fuse.portal",
};

bool under(std::string_view path, std::string_view folder)
{
    // The byte after the prefix must be "/", so "/mnt/usb2" is not under "/mnt/usb". A folder of
    // "/" matches just itself here, which is why driveOf treats the root apart.
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

bool isPseudo(std::string_view type, std::string_view mountPoint)
{
    // A prefix test, so "cgroup2" is caught as well.
    if (type.rfind("cgroup", 0) == 0) return true;
    if (std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo)) return true;
    // A tmpfs elsewhere, such as on /tmp, stays in the list.
    if (type == "tmpfs" && (under(mountPoint, "/run") || under(mountPoint, "/dev"))) return true;
    return under(mountPoint, "/proc") || under(mountPoint, "/sys");
}

// A field of the mount table with its octal escapes ("\040" blank, "\011" tab, "\012" line
// end, "\134" backslash) turned back into bytes.
std::string decodeField(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto octal = [](char c) { return c >= '0' && c <= '7'; };
            if (octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
                int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
                // "\040" gives 0*64 + 4*8 + 0 = 32, a blank. "\000" and values from "\400" (256)
                // up fit no byte of a path and stay as written.
                if (v > 0 && v < 256) {
                    out += char(v);
                    i += 3;
                    continue;
                }
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

} // namespace

std::vector<std::string> drives()
{
    std::string table = sys::env("LUMERET_MOUNTS_FILE");
    if (table.empty()) table = "/proc/self/mounts";
    std::string text;
    if (!sys::readFile(table, text)) return {};

    std::vector<std::string> found;
    bool hasRoot = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // Split before decoding: an escaped blank in a mount point would otherwise cut the field
        // in two. The views point into text, which must not change meanwhile.
        std::vector<std::string_view> f = fields(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (f.size() < 3) continue;
        std::string mountPoint = decodeField(f[1]);
        // Skipped entries are not recorded, so a real file system listed later on the same folder
        // as an autofs entry still counts.
        if (mountPoint.empty() || mountPoint.front() != '/' || isPseudo(f[2], mountPoint)) continue;
        if (mountPoint == "/" ? hasRoot : std::find(found.begin(), found.end(), mountPoint) != found.end())
            continue;
        // Asked last, because this touches the device and may block.
        if (!isFolder(mountPoint)) continue;   // a mounted single file, or gone
        if (mountPoint == "/") {
            hasRoot = true;
            found.insert(found.begin(), mountPoint);
        } else {
            found.push_back(mountPoint);
        }
    }
    return found;
}

std::string driveOf(const std::string& path)
{
    if (path.empty()) return {};
    std::string full = path;
    if (full.front() != '/') {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) return {};
        // buf[1] is the terminating NUL when the working folder is "/", which avoids a double
        // slash.
        full = std::string(buf) + (buf[1] ? "/" : "") + path;
    }
    std::string best;
    for (const std::string& d : drives()) {
        bool holds = d == "/" || under(full, d);
        // "/" wins over the empty start value, and a longer mount point then replaces it whatever
        // the order.
        if (holds && d.size() > best.size()) best = d;
    }
    return best;
}

std::string probeDrive(const std::string& marker)
{
    if (marker.empty() || marker.find('/') != std::string::npos) return {};
    for (const std::string& d : drives()) {
        // Empty for the root, so that root + "/" + name never starts with "//".
        std::string root = d == "/" ? std::string() : d;
        if (isFile(root + "/" + marker)) return d;
        // the marker's name in another case: look at the root's names
        FileSearch search(d, "*");
        for (std::string name; search.next(name);) {
            // The "*" search also returns folders, hence the second test.
            if (sys::equalNoCase(name, marker) && isFile(root + "/" + name)) return d;
        }
    }
    return {};
}

} // namespace shell
