// The album panel of the main window: the hidden frame `menuFrame` with the size options, the
// album name and path, the buttons that create an album, export it as a Windows album (file
// list and packager) or a web album, and upload the web album; "make album" (`Command23`) shows
// and hides it. It also adds the main window's "thumbnails" button (`Command28`), which opens
// the background thumbnail window (Form3).
//
// Use: Form1 calls addAlbumPanel(form) while it builds its controls; the panel lives as long as
// the window's handlers (they hold it). The handlers are public for tests and are bound to
// the controls by addAlbumPanel; `Command11` ("open") and `Command16` (close the panel) are
// bound by the shared window code.
//
// Upload: the upload script runs in the desktop's terminal emulator when there is one (started
// as "-e /bin/sh <script>" in the script's folder; the script shows its progress there and asks
// for a password that is not stored); else the window asks for the password in a masked box,
// runs the script without a terminal (as "/bin/sh <script>" in the script's folder) and says
// when it has ended whether the upload worked. The password goes to the script's environment
// only.
//
// Failures: album creation and the exports go on past each failing step; an album name that
// cannot be one folder, or an album folder that cannot be made, is reported and ends the
// operation; album creation says how many chosen pictures could not be written, the Windows
// album how many names could not be listed. User-interface thread; the creation loop and the
// upload without a terminal let the window process messages while they run.
#pragma once

#include "Form1.h"

#include <memory>
#include <string>

namespace lumeret {

class Form3;

// The two target sizes of an album and whether pictures are copied unchanged.
struct AlbumSizes {
    int landscapeWidth = 1024;
    int portraitHeight = 768;
    bool copyUnchanged = false;
};

// The sizes for the ticked option (0 to 4; -1 when none is ticked).
AlbumSizes albumSizesFor(int option);
// The size a picture of width x height gets: portrait pictures take the portrait height,
// others the landscape width; the other side keeps the aspect, rounded half to even.
// false when the picture has no usable size (0, negative, or taller than 32767).
bool albumPictureSize(int width, int height, const AlbumSizes& sizes, int& newWidth, int& newHeight);

// Creates "<documents>/My Pictures" and the album root under it (failures are passed over).
void makealbumdirs();

class AlbumPanel {
public:
    explicit AlbumPanel(Form1& form);
    ~AlbumPanel();
    AlbumPanel(const AlbumPanel&) = delete;
    AlbumPanel& operator=(const AlbumPanel&) = delete;

    // Binds the handlers of the panel's controls; `self` is kept by the handlers.
    static void bind(const std::shared_ptr<AlbumPanel>& self);

    void Command23_Click();
    void Option1_Click(int index);
    void Command10_Click();
    void Command13_Click();
    void Command17_Click();
    void Command18_Click();
    void Command28_Click();

    // The album choice the three album operations share: asks for the name, stores it in
    // albumName and the folder in albumpath, and makes the folder. false when the user gives
    // no name, or (after saying so) when the folder cannot be made.
    bool chooseAlbum(const std::string& prompt, const std::string& title);

    // The background thumbnail window (made at the first use).
    Form3& backgroundWindow();

private:
    int tickedOption() const;
    std::vector<std::string> listedNames() const;
    // Writes one chosen picture into the album; false when no file was written.
    bool albumPicture(const std::string& source, const std::string& target, const AlbumSizes& sizes);
    // Has the workers load and scale the chosen pictures ahead of the creation loop (the loop
    // takes what is ready and does the rest itself, so the files come out the same).
    void scaleAhead(const AlbumSizes& sizes);
    // Runs the upload script with /bin/sh, without a terminal, the password in its environment,
    // while the window stays live, then says whether it worked (or the script's last error line).
    void uploadHere(const std::string& script, const std::string& web, const std::string& password);

    Form1& form_;
    ui::ListBox* List1 = nullptr;
    ui::Edit* searchpath = nullptr;
    ui::GroupBox* menuFrame = nullptr;
    ui::Edit* albumName = nullptr;
    ui::Edit* albumpath = nullptr;
    ui::Button* Command10 = nullptr;
    ui::Button* Command13 = nullptr;
    ui::Button* Command17 = nullptr;
    ui::Button* Command18 = nullptr;
    std::unique_ptr<Form3> form3_;
};

}  // namespace lumeret
