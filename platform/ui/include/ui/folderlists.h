// The drive list and the folder list of the forms flavour.
//
// DriveList (kind DriveList) holds the drives the program gives it (on Linux, mount points: the
// window model knows no file systems) and the current drive. FolderList (kind FolderList) holds a
// folder path, starting at the process's working folder, and lists that folder's sub-folders.
// Both run their Change handler at once when the program changes them (forms flavour) and when
// the user picks a drive or opens a folder (input::select, input::openFolder).
//
//   drive.setDrives(shell::drives());
//   try { dir.setPath(stored); } catch (const ui::RuntimeError&) { /* 76: not a folder */ }
//
// Failures: setDrive and setPath throw ui::RuntimeError and change nothing. A folder that cannot
// be read lists no sub-folders. One thread (the user-interface thread).
#pragma once

#include <vector>

#include "ui/control.h"

namespace ui {

class DriveList : public Control {
public:
    using Control::Control;

    // Replaces the drives shown. The current drive stays when it is still listed, else it
    // becomes the first drive ("" for none), without Change.
    void setDrives(std::vector<Text> drives);
    const std::vector<Text>& drives() const { return drives_; }

    // The current drive ("" while there is none).
    const Text& drive() const { return drive_; }
    // Makes a listed drive current (a trailing "/" is ignored); Change runs when it changes.
    // Throws RuntimeError(68, "Device unavailable") for a drive that is not listed.
    void setDrive(const Text& drive);
    // The index of the current drive in drives(), -1 for none.
    int driveIndex() const;

    // A user's pick: the same change, no notification here (the input layer sends it).
    void selectByUser(int index);

private:
    int find(const Text& drive) const;
    void apply(const Text& drive);

    std::vector<Text> drives_;
    Text drive_;
};

class FolderList : public Control {
public:
    FolderList(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style);

    // The current folder: absolute, normalised ("." and ".." resolved, no trailing "/" except
    // for "/").
    const Text& path() const { return path_; }
    // Changes the folder; a relative path is taken from the process's working folder. Change
    // runs when the normalised path differs. Throws RuntimeError(76, "Path not found") when it
    // does not name an existing folder (the empty text included).
    void setPath(const Text& path);
    // The names of the current folder's sub-folders (links to folders included, names starting
    // with "." left out), sorted without regard to case for display. Read from the disk on
    // each call; an unreadable folder gives none.
    std::vector<Text> subfolders() const;
    // The folder a path names from here: absolute and normalised, a relative path taken from
    // path() (the user opening an entry: "..", a sub-folder's name). Empty when it is not an
    // existing folder.
    Text resolve(const Text& path) const;

    // A user's opening of a folder (relative to path()): the same change without notification
    // (the input layer sends it); false when it is not an existing folder.
    bool openByUser(const Text& path);

private:
    bool apply(const Text& normalised);
    Text path_;
};

}  // namespace ui
