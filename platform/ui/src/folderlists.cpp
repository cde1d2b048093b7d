/*
 * Holds a list of drives and a folder browser, both of which tell a change by the program from a
 * change by the user. The program's setters raise RuntimeError for a bad value and send a Change
 * notification through notifyProgramChange. The user's paths end in the same apply helpers without
 * notifying, and the input functions fire that event themselves. Folder paths are kept absolute
 * and normalised, so plain string comparison is enough to see whether the folder changed.
 */
#include "ui/folderlists.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/lists.h"

namespace ui {

namespace fs = std::filesystem;

namespace {
// The size test keeps the root: "/" stays "/", while "/a//" becomes "/a".
Text withoutTrailingSlash(Text path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// `path` absolute (relative ones taken from `base`) and lexically normal, without a trailing "/".
Text normalise(const Text& path, const Text& base) {
    fs::path p(path);
    // With base "/home/u", the path "../x/." is joined to "/home/u/../x/.", normalises to
    // "/home/x/" and loses its slash on return. Normalising is purely textual, so symbolic links
    // are not followed here.
    if (p.is_relative()) p = fs::path(base) / p;
    return withoutTrailingSlash(p.lexically_normal().string());
}

bool isFolder(const Text& path) {
    std::error_code ec;
    // The error_code overload reports an unreadable or absent path as false instead of throwing.
    return !path.empty() && fs::is_directory(fs::path(path), ec);
}

Text workingFolder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? Text("/") : withoutTrailingSlash(p.lexically_normal().string());
}
}  // namespace

// ---- drive list ----

int DriveList::find(const Text& drive) const {
    // Both sides are trimmed, so "/mnt/" finds an entry stored as "/mnt".
    const Text wanted = withoutTrailingSlash(drive);
    for (size_t i = 0; i < drives_.size(); ++i)
        if (withoutTrailingSlash(drives_[i]) == wanted) return static_cast<int>(i);
    return -1;
}

int DriveList::driveIndex() const { return drive_.empty() ? -1 : find(drive_); }

void DriveList::apply(const Text& drive) {
    drive_ = drive;
    changed({ControlChange::Selection});
}

void DriveList::setDrives(std::vector<Text> drives) {
    drives_ = std::move(drives);
    changed({ControlChange::Items});
    // A current drive that is still listed stays selected; otherwise the first entry takes over,
    // or an empty text when the list is empty. No Change notification is sent for this.
    if (find(drive_) < 0 || drive_.empty()) apply(drives_.empty() ? Text() : drives_.front());
}

void DriveList::setDrive(const Text& drive) {
    const int i = drive.empty() ? -1 : find(drive);
    if (i < 0) throw RuntimeError(error::DeviceUnavailable, "Device unavailable");
    if (drives_[static_cast<size_t>(i)] == drive_) return;
    // The list's own spelling is stored, not the caller's.
    apply(drives_[static_cast<size_t>(i)]);
    notifyProgramChange(EventKind::Change);
}

void DriveList::selectByUser(int index) {
    if (index < 0 || index >= static_cast<int>(drives_.size())) return;
    apply(drives_[static_cast<size_t>(index)]);
}

// ---- folder list ----

FolderList::FolderList(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style)
    : Control(window, kind, id, std::move(name), index, style), path_(workingFolder()) {}

// Relative paths start from the folder now shown, whereas setPath starts from the process's
// working folder. An empty result means there is no such folder.
Text FolderList::resolve(const Text& path) const {
    if (path.empty()) return {};
    Text full = normalise(path, path_);
    return isFolder(full) ? full : Text();
}

bool FolderList::apply(const Text& normalised) {
    if (normalised == path_) return false;
    path_ = normalised;
    changed({ControlChange::Items});
    return true;
}

void FolderList::setPath(const Text& path) {
    const Text full = path.empty() ? Text() : normalise(path, workingFolder());
    // The check comes before apply, so a failed call leaves the old path in place.
    if (!isFolder(full)) throw RuntimeError(error::PathNotFound, "Path not found");
    if (apply(full)) notifyProgramChange(EventKind::Change);
}

bool FolderList::openByUser(const Text& path) {
    const Text full = resolve(path);
    if (full.empty()) return false;
    apply(full);
    return true;
}

std::vector<Text> FolderList::subfolders() const {
    std::vector<Text> out;
    std::error_code ec;
    // A folder that can't be opened sets ec, which skips the loop and gives an empty list.
    fs::directory_iterator it(fs::path(path_), fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        Text name = it->path().filename().string();
        // A separate error code keeps one entry of unknown type from ending the whole listing.
        std::error_code typeError;
        if (name.empty() || name.front() == '.' || !it->is_directory(typeError)) continue;
        out.push_back(std::move(name));
    }
    std::sort(out.begin(), out.end(), [](const Text& a, const Text& b) {
        int c = compareNoCase(a, b);
        // Names differing just in case fall back to an exact comparison, which makes the order
        // repeatable: "b", "a", "A" sort to "A", "a", "b".
        return c != 0 ? c < 0 : a < b;
    });
    return out;
}

}  // namespace ui
