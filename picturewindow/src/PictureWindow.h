// PictureWindow: the main-window code that the album program (Form1) and the viewer share. It
// holds the procedures that step through the current folder's pictures (`nexpic`, the previous
// button, `List1_Click`), mark the current thumbnail (`grow`), walk the program folder
// (`startme`, `nextpic`, `restart`), run the slideshow and the key poll, move dragged controls
// and open web addresses; the album and the viewer derive from it, add their own controls and
// replace the procedures whose behaviour differs (all public procedures are virtual).
//
// Use: a derived window adds its controls (with the names below) in its constructor and then
// calls bindShared(), which looks the shared controls up and binds the shared handlers. Every
// handler runs through guarded(), so quitting from inside a nested message pass unwinds the
// running handlers at once (they never touch the window again) instead of going on.
//
// Failures: the procedures follow the window's rules: a file that cannot be shown keeps its
// place in the list, the view showing a note of why in place of its picture (showInView), and
// `loadpic` traps everything else into its fallback; the slideshow continues past errors, the
// others let errors reach their handler, where guarded() drops them (the forms runtime would
// have shown them; nothing here depends on that).
// One user-interface thread; doEvents() may run other handlers, so every step reads the
// controls anew.
#pragma once

#include "gdi/picture.h"
#include "ui/ui.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell {
class FileSearch;
}

namespace lumeret {

// Raised by doEvents() once the program is ending, so every running handler unwinds.
struct ProgramEnded {};

// Runs fn and passes over any error it raises (the forms runtime's "resume next" for one step).
void resume(const std::function<void()>& fn);

// The number at the start of a text as the forms runtime's Val reads it ("" and "abc" give 0).
double val(const std::string& text);
// A number as the forms runtime writes it (no trailing zeros, "." as decimal point).
std::string str(double value);

// The note of a file that holds no picture the program reads (a text, an empty file, a format
// it does not read).
inline constexpr const char* kNoPictureNote = "This file holds no picture this program can read";

// Why the picture file at `path`, which the program's loader gave no picture of, cannot be shown,
// in the words of the view's note: "The file cannot be read: " and the system's reason when it
// cannot be opened for reading as a regular file (checked before it is opened, so a FIFO or a
// device is never opened), else `tooLarge` when not empty (the loader's own text of a picture
// over its size limits or the pixel budget, "The picture is too large: ..."), else
// kNoPictureNote.
std::string whyNotShown(const std::string& path, const std::string& tooLarge);

// Window pointer values.
inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerHourglass = 11;

class PictureWindow : public ui::Form {
public:
    PictureWindow(ui::Application& app, ui::Text caption, ui::Size clientTwips);
    ~PictureWindow() override;

    // ---- public procedures, in the window's interface order ----
    virtual void nextpic();
    virtual void restart();
    virtual void nexpic();
    virtual void makepagethumbs() = 0;
    virtual void listfiles() = 0;
    virtual void startme();
    virtual void loadpic() = 0;
    virtual void grow();
    virtual void shrink();
    virtual void sizepos();

    // ---- handlers the windows share ----
    virtual void Command5_Click();
    virtual void List1_Click();
    virtual void preview_Click(int index);
    virtual void Form_DragDrop(ui::Control& source, double x, double y);
    virtual void Picture2_DragDrop(ui::Control& source, double x, double y);
    void Command1_Click() { nextpic(); }
    void Command3_Click() { restart(); }
    void Command4_Click() { nexpic(); }
    void Command6_Click();
    void Command7_Click();
    void Command2_Click();
    void Form_Unload();
    void Form_GotFocus();
    void Timer1_Timer();
    void Timer2_Timer();
    void Picture2_MouseDown(double x, double y);
    void Picture2_MouseMove(double x, double y);
    void Frame1_MouseMove(double x, double y);
    void Frame1_DragDrop(ui::Control& source, double x, double y);
    void Picture2_MouseUp() {}
    void Picture3_Click();
    void Picture4_Click();
    void Picture5_Click();
    void Command11_Click();
    void Command16_Click();

    // Lets the window process its pending messages; raises ProgramEnded once the program ends.
    void doEvents();
    // The message box of the picture programs (OK button, no icon).
    int msgBox(const std::string& text, ui::Buttons buttons = ui::Buttons::OK);

    // The configured web addresses (settings "Lumeret" / "web", with neutral defaults).
    static std::string makerSite();
    static std::string partnerSite();

    void onUnload() override;

    // The note the view shows in place of the current picture; empty while it shows a picture.
    const std::string& viewNote() const { return viewNote_; }

    // The size of the note in pixels: a 4:3 photo's in either view.
    static constexpr int kNoteWidth = 800;
    static constexpr int kNoteHeight = 600;

protected:
    // Looks up the shared controls and binds the shared handlers; call once all controls exist.
    void bindShared();
    // Binds a handler of a control (array) through guarded().
    void bind(const std::string& name, ui::EventKind kind, std::function<void(ui::Event&)> fn);
    void bind(const std::string& name, ui::EventKind kind, std::function<void()> fn);
    // Runs a handler: ProgramEnded and the errors the forms runtime would report stop it there.
    void guarded(const std::function<void()>& fn);

    // Number of entries that one page step of the page buttons moves.
    virtual int pageStep() const { return 21; }
    // The index at whose multiples a forward step turns the page.
    virtual int forwardTurn() const { return 21; }
    // The index at whose multiples a backward step turns the page, and by how much.
    virtual int backwardTurn() const { return 7; }

    int pageValue() const;
    void setPage(long value);
    // The picture file of a list entry: the current folder joined with the name.
    std::string picturePath(const std::string& name) const;
    // Hides the slots from `from` to the last.
    void hideSlotsFrom(int from);
    // The end of loadpic's load: the picture into the view or, when there is none, the note
    // `whyNot` (on the view's back colour) in its place, for a file that keeps its place: the
    // current name is the selected entry of List1, so the next step goes on from it. A name the
    // list does not hold as its selected entry (one of the program-folder walk) raises the
    // runtime's error 481 "Invalid picture" instead, for loadpic's trap to take its fallback.
    void showInView(const gdi::PicturePtr& picture, const std::string& whyNot);
    // Selects entry `index` of List1 and shows its picture, also when it is selected already
    // (selecting it again runs no Click).
    void selectEntry(int index);
    // loadpic's fallback: the first entry becomes the current picture, the page starts at 0 and
    // is filled again. Ends at once on an empty list, and when the first entry fails too.
    void fallbackToFirst();
    // Index of the lowest selected entry of List1 in [from, count), -1 when none.
    int lowestSelected(int from) const;
    void setPointer(int pointer) { setMousePointer(pointer); }
    // Puts the folder's first picture up (entry 0 selected), or says that the folder has none.
    void selectFirstOrSay();
    // The end of a folder choice: list, first picture, program-folder walk, page 0, layout,
    // thumbnails.
    virtual void showFolder();
    // The slideshow timer (3000 ms) and the key poll (500 ms), both running from the start.
    void addTimers();
    // The outer width and height of the window in twips.
    int outerWidth() const { return windowRect().w; }
    int outerHeight() const { return windowRect().h; }

    // Shared controls (found by bindShared).
    ui::ListBox* List1 = nullptr;
    ui::Label* filename = nullptr;
    ui::Edit* searchpath = nullptr;
    ui::Edit* page = nullptr;
    ui::PictureBox* Picture1 = nullptr;
    ui::PictureBox* Picture2 = nullptr;
    ui::PictureBox* HighLightpic = nullptr;
    ui::Label* loading = nullptr;
    ui::Button* Command1 = nullptr;
    ui::Button* Command2 = nullptr;
    ui::CheckBox* Check1 = nullptr;
    ui::Edit* x1 = nullptr;
    ui::Edit* y1 = nullptr;
    ui::GroupBox* Frame1 = nullptr;
    ui::GroupBox* menuFrame = nullptr;
    std::vector<ui::PictureBox*> preview;

private:
    std::unique_ptr<shell::FileSearch> walk_;
    std::string viewNote_;
    bool inFallback_ = false;  // fallbackToFirst is selecting the first entry
    int depth_ = 0;     // guarded handlers running
    int pumpBase_ = 0;  // depth_ at the innermost message pass
};

}  // namespace lumeret
