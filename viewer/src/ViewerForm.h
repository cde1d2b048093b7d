// ViewerForm: the picture viewer's only window ("Lumeret"). It shows the pictures of a folder
// (at start the viewer's own folder, its "images" subfolder, or a drive holding "Lumeret.exe")
// one at a time at 800 x 600 pixels, with a bottom panel holding the file list, a row of eight
// thumbnails, the stepping buttons and the slideshow box, and a hidden options panel with the
// folder choice and two tools for handing a folder on: shrunk copies (the outside JPEG
// compressor) and the list file of the outside CD packager.
//
// The stepping, highlight, program-folder walk, slideshow, key poll, drag and web-link code is
// lumeret::PictureWindow's, shared with the album program; this class adds the viewer's controls
// and replaces the listing, the page fill, the picture view, the previous button, the list and
// thumbnail clicks, the layout and the drop handlers. Pages hold 8 slots and turn every 7 steps.
//
// Use: `pavolin::ViewerForm w(app); w.load();` then `app.run(w)`. Tests drive it headlessly.
// The program folder, the drives and the outside programs come from platform/shell; the
// compressor and packager are started by the names programName("Halvex", "Halvex") and
// programName("Rundleby", "Rundleby").
//
// Failures: a file that cannot be shown keeps its place: its slot stays empty (page fill) and
// the view shows a note of why in place of its picture; the tools report what failed in message
// boxes and never claim success for files they could not shrink. One user-interface thread; the
// handlers let the window process messages, so other handlers may run inside them.
#pragma once

#include "PictureWindow.h"

#include "gdi/picture.h"

#include <string>
#include <vector>

namespace pavolin {

class ViewerForm : public lumeret::PictureWindow {
public:
    explicit ViewerForm(ui::Application& app);
    ~ViewerForm() override;

    // ---- public procedures ----
    void makepagethumbs() override;
    void listfiles() override;
    void loadpic() override;
    void nexpic() override;
    void sizepos() override;

    // ---- handlers ----
    void onLoad() override;  // Form_Load
    void Command5_Click() override;
    void List1_Click() override;
    void preview_Click(int index) override;
    void Form_DragDrop(ui::Control& source, double x, double y) override;
    void Picture2_DragDrop(ui::Control& source, double x, double y) override;

    // ---- the options panel ----
    void Command9_Click();
    void Command12_Click();
    void Command14_Click() { change(); }
    void Command8_Click() { change(); }
    void Command10_Click();
    void Command13_Click();

    // The outside programs' names as started (configurable in the settings).
    static std::string compressorName();
    static std::string packagerName();

    // Thumbnail and view sizes in pixels; slots per page; steps between page turns.
    static constexpr int kSlots = 8;
    static constexpr int kThumbWidth = 90;
    static constexpr int kThumbHeight = 75;
    static constexpr int kViewWidth = 800;
    static constexpr int kViewHeight = 600;
    static constexpr int kPageTurn = 7;
    // The options panel's height when the compressor is missing (the folder section only).
    static constexpr int kFolderSectionHeight = 2055;

protected:
    int pageStep() const override { return kPageTurn; }
    int forwardTurn() const override { return kPageTurn; }
    int backwardTurn() const override { return kPageTurn; }

private:
    // A shrunk copy whose compressor has not been seen to end yet.
    struct Compression {
        int pid = -1;
        std::string copy;      // the copy under its listed name: what the viewer loads
        std::string work;      // the file the compressor rewrites (the copy, or its lower-case name)
        std::string original;  // the listed picture the copy was made from
    };

    void addControls();
    void addOptionsPanel();
    // The folder choice of both folder buttons.
    void change();
    // Lists the four picture patterns of one folder into List1, counting in n.
    void listPatterns(const std::string& folder, long& n);
    // Moves a dropped control to x, y less the stored pointer position.
    void moveDropped(ui::Control& source, double x, double y);
    // Loads a picture file (a copy still being compressed is read from its original), taking
    // the workers' decoding when they have done it; null when it cannot be read, and then, when
    // whyNot is given, why not in it (the note of lumeret::whyNotShown).
    gdi::PicturePtr loadPicture(const std::string& path, std::string* whyNot) const;
    // makethumb of a picture at width x height; null for no picture, or when makethumb fails.
    static gdi::PicturePtr sized(const gdi::PicturePtr& picture, int width, int height);
    std::string readablePath(const std::string& path) const;
    // Asks the workers to decode the picture file of a list entry ahead (nothing for a bad index).
    void decodeAhead(long entry) const;
    // A message box with the critical-error icon.
    void criticalBox(const std::string& text);

    // The shrink tool's steps.
    int copyForShrink(const std::string& from, const std::string& shrinkFolder, const std::vector<std::string>& names,
                      std::vector<bool>& copied);
    bool startCompressor(const std::string& shrinkFolder, const std::string& name, const std::string& original,
                         const std::vector<std::string>& names);
    // Waits, letting the window process messages, until at most `atMost` compressors run;
    // returns how many of those that ended failed.
    int waitForCompressors(size_t atMost);
    // The end of one compression: its name put back; false when it failed.
    bool finish(const Compression& c);

    ui::Button* Command8 = nullptr;
    ui::Button* Command10 = nullptr;
    std::vector<Compression> compressions_;
};

// The message of the shrink tool's end: success, or how many files could not be shrunk.
std::string shrinkReport(int failed);

}  // namespace pavolin
