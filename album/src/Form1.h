// Form1: the album program's main window ("Lumeret"). It shows the current folder's pictures:
// the folder controls and shortcut buttons on the left, the current picture large in the middle,
// a strip of 22 thumbnail slots (with tick boxes choosing pictures for an album) at the bottom,
// rotation buttons, a slideshow box and the hidden album panel. The stepping, highlight,
// program-folder walk, slideshow and drag code is PictureWindow's, shared with the viewer; this
// class adds the album's controls and its own listing, page fill, picture view (with the ".ptn"
// and ".ppv" cache files beside the pictures), folder choice and rotation.
//
// Use: `Form1 w(app); w.load();` then run the application's loop (`app.run(w)`). Tests drive
// it headlessly through ui::Headless. The program folder, the settings and the documents and
// pictures folders come from platform/shell.
//
// Failures: as the window's procedures say: the page fill leaves the slot of a file it cannot
// load empty (an error in a slot hides the slots from it on), `loadpic` shows the note of a
// file it cannot show in the view and falls back to the first picture on other errors; a turn
// not made says why in a message box ("The picture could not be turned: ..."); other library
// failures are silent. Quitting from any handler ends the program at once. One user-interface
// thread.
#pragma once

#include "PictureWindow.h"
#include "cVeldora.h"

#include <functional>
#include <memory>
#include <string>

namespace lumeret {

class Form1 : public PictureWindow {
public:
    explicit Form1(ui::Application& app);
    ~Form1() override;

    // ---- public procedures ----
    void change();
    void makepagethumbs() override;
    void listfiles() override;
    void loadpic() override;

    // ---- handlers ----
    void onLoad() override;  // Form_Load
    void onResize() override;  // Form_Resize
    void Drive1_Change();
    void Dir1_Change();
    void Command20_Click();
    void Command21_Click();
    void Command22_Click();
    void Command9_Click();
    void Command24_Click();
    void Command25_Click();
    void Command8_Click();
    void selectimage_Click(int index);
    // The turns ("cw ->", "<-ccw") of the current JPEG file, which keeps what it is (links,
    // other names, mode, owner and group); a turn that is not made says why in a message box.
    void Command26_Click() { rotate(*Command26, 270); }
    void Command27_Click() { rotate(*Command27, 90); }

    // The window's image-library object, and its replacement with a new one.
    cVeldora& library();
    cVeldora& newLibrary();

    // The folder the "Albums" button opens: the album root under the pictures folder.
    static std::string albumRoot();

    // Album controls used by the album panel's code.
    ui::ListBox* List2 = nullptr;
    ui::DriveList* Drive1 = nullptr;
    ui::FolderList* Dir1 = nullptr;
    ui::Button* Command22 = nullptr;
    ui::Button* Command26 = nullptr;
    ui::Button* Command27 = nullptr;
    std::vector<ui::CheckBox*> selectimage;

private:
    void addControls();
    void rotate(ui::Button& button, int angle);
    // The view of a picture file: its fresh preview, else the picture 600 pixels high; null and
    // why not (the note of whyNotShown) when it cannot be shown.
    gdi::PicturePtr viewOf(const std::string& picture, std::string& whyNot);
    // Fills slot k with the picture `name` of the current folder; raises when it cannot.
    void fillSlot(int k, const std::string& name);
    // Asks the workers to prepare the thumbnails without a cache file of the page starting at
    // entry `page` and of the next one.
    void prepareSlots(long page);
    // Asks the workers to prepare the views of the current picture's neighbours.
    void prepareNeighbours();
    // Tells the workers which prepared results are still wanted.
    void keepPrepared();

    std::vector<std::string> slotKeys_;
    std::vector<std::string> viewKeys_;

    std::unique_ptr<cVeldora> library_;
};

// Adds the album panel's controls (inside menuFrame) to the window and binds their handlers.
void addAlbumPanel(Form1& form);

}  // namespace lumeret
