/*
 * Runs the viewer's window: it fills a sorted list with the pictures of a folder, shows one scaled
 * to the view and a page of them as thumbnails. State lives largely in controls: searchpath holds
 * the folder, page the list index of the first thumbnail, and filename the picture to show, so a
 * handler sets these before it calls loadpic or makepagethumbs. Both load through loadPicture,
 * which takes a picture already decoded by a worker or else reads the file at once, and both scale
 * through sized. Page filling lets the window process messages, so other handlers can change this
 * state midway.
 */
#include "ViewerForm.h"

#include "AheadOfTime.h"
#include "Module1.h"
#include "artwork.h"
#include "modules.h"
#include "shell/shell.h"

#include "gdi/gdi.h"

#include <cmath>

namespace pavolin {
namespace {

using lumeret::kPointerDefault;
using lumeret::kPointerHourglass;

const char* const kPatterns[] = {"*.jpg", "*.jpeg", "*.gif", "*.bmp"};

// The forms runtime's error of a file that is not there.
constexpr int kFileNotFound = 53;

// Rounds to the nearest twip, halves away from zero, where a plain cast would cut off. Centring
// the 12495 wide strip in a width of 12900 gives 202.5, which becomes 203.
int twips(double v) { return static_cast<int>(std::lround(v)); }

// How many of a page's pictures are decoded ahead of the slot being filled: the whole page, so
// the workers decode it side by side (each decoded picture holds its full size in memory, about
// 48 MB for 12 megapixels, until its slot takes it).
constexpr int kDecodeAhead = 8;
// Part of the key under which a decoded picture is stored. decodeAhead and loadPicture must build
// the same key, or finished decodings are never found.
const char* const kDecodePurpose = "decode";

lumeret::AheadOfTime& ahead() { return lumeret::AheadOfTime::instance(); }

}  // namespace

// The order matters: both add calls create the controls that the lookups and bindings below find
// by name.
ViewerForm::ViewerForm(ui::Application& app) : PictureWindow(app, "Lumeret", ui::Size{12900, 11700})
{
    setWindowName("Form1");
    setWindowStyle(windowStyle() | ui::style::MinimizeBox);
    addControls();
    addOptionsPanel();
    bindShared();

    // The main picture takes no clicks and records no pointer position in the viewer.
    on("Picture2", ui::EventKind::Click, std::function<void()>([] {}));
    on("Picture2", ui::EventKind::MouseDown, std::function<void()>([] {}));
    on("Picture2", ui::EventKind::MouseMove, std::function<void()>([] {}));

    // Kept as pointers because the shrink tool shows its progress in the caption of Command8 and
    // disables Command10 while it runs.
    Command8 = &get<ui::Button>("Command8");
    Command10 = &get<ui::Button>("Command10");
    bind("Command8", ui::EventKind::Click, [this] { Command8_Click(); });
    bind("Command9", ui::EventKind::Click, [this] { Command9_Click(); });
    bind("Command10", ui::EventKind::Click, [this] { Command10_Click(); });
    bind("Command12", ui::EventKind::Click, [this] { Command12_Click(); });
    bind("Command13", ui::EventKind::Click, [this] { Command13_Click(); });
    bind("Command14", ui::EventKind::Click, [this] { Command14_Click(); });
}

ViewerForm::~ViewerForm() = default;

std::string ViewerForm::compressorName() { return shell::programName("Halvex", "Halvex"); }

std::string ViewerForm::packagerName() { return shell::programName("Rundleby", "Rundleby"); }

void ViewerForm::addControls()
{
    using K = ui::ControlKind;
    namespace st = ui::style;
    namespace art = lumeret::artwork;

    // At 15 twips to the pixel, 12000 x 9000 twips is the 800 x 600 pixels of kViewWidth and
    // kViewHeight.
    auto& view = add<ui::PictureBox>(K::PictureBox, "Picture2", -1, {450, 300, 12000, 9000});
    view.setBackColor(gdi::RGB(0, 0, 0));
    view.setAutoSize(true);
    // Never made visible here: it holds the full-size picture between loading and scaling, for the
    // view and the thumbnails alike.
    add<ui::PictureBox>(K::PictureBox, "Picture1", -1, {0, 0, 375, 255}, "", st::Hidden);
    add<ui::Label>(K::Label, "loading", -1, {5700, 30, 1455, 255}, "loading image...", st::Hidden);
    add<ui::PictureBox>(K::PictureBox, "Picture3", -1, {120, 15, 1815, 270}).setPicture(art::banner("partner", 121, 18));
    add<ui::PictureBox>(K::PictureBox, "Picture5", -1, {10965, 15, 1815, 270})
        .setPicture(art::banner("Lumeret", 121, 18));

    addTimers();

    // The bottom panel is the one control the user drags: the stored pointer position the drop
    // handlers subtract is the one over this panel (the main picture records none).
    auto& frame1 = add<ui::GroupBox>(K::GroupBox, "Frame1", -1, {120, 6240, 12495, 1935}, "- Lumeret - ");
    frame1.setDragMode(1);
    add<ui::PictureBox>(K::PictureBox, "Picture4", -1, {120, 180, 3255, 375}, "", 0, &frame1)
        .setPicture(art::banner("Lumeret viewer", 217, 25));
    // Sorting fixes the order that stepping and paging follow, as both work with list indexes.
    add<ui::ListBox>(K::ListBox, "List1", -1, {3480, 120, 4455, 375}, "", st::Sorted, &frame1);
    add<ui::CheckBox>(K::CheckBox, "Check1", -1, {8040, 120, 1215, 375}, "slideshow", 0, &frame1);
    // A picture button of the bottom panel (no caption).
    const auto pictureButton = [&](const char* name, const ui::Rect& r, const char* tip, gdi::PicturePtr picture) {
        auto& b = add<ui::Button>(K::Button, name, -1, r, "", 0, &frame1);
        if (*tip)
            b.setTooltip(tip);
        b.setPicture(std::move(picture));
    };
    pictureButton("Command5", {9360, 120, 735, 375}, "previous image (left arrow)", art::arrow(art::Left, 49, 25));
    pictureButton("Command4", {10200, 120, 735, 375}, "next image (right arrow)", art::arrow(art::Right, 49, 25));
    pictureButton("Command9", {11040, 120, 375, 375}, "", art::menuMark(25, 25));
    add<ui::Button>(K::Button, "Command8", -1, {11460, 120, 495, 375}, "...", 0, &frame1)
        .setTooltip("change folder or drive");
    pictureButton("Command2", {12000, 120, 375, 375}, "quit program", art::quitCross(25, 25));

    // The highlight lies under the slots, so it shows as a grey frame around the current one.
    auto& highlight = add<ui::PictureBox>(K::PictureBox, "HighLightpic", -1, {540, 540, 1335, 1095}, "", 0, &frame1);
    highlight.setBackColor(gdi::RGB(192, 192, 192));
    highlight.cls();
    // The slots stand 1440 twips apart, so the eighth starts at 600 + 7 * 1440 = 10680 and ends at
    // 11895, just short of Command7 at 12000. They stay hidden until makepagethumbs fills them.
    for (int k = 0; k < kSlots; ++k)
        add<ui::PictureBox>(K::PictureBox, "preview", k, {600 + 1440 * k, 600, 1215, 975}, "", st::Hidden, &frame1);
    pictureButton("Command6", {120, 600, 375, 975}, "previous page of thumbnails", art::arrow(art::Left, 25, 65));
    pictureButton("Command7", {12000, 600, 375, 975}, "next page of thumbnails", art::arrow(art::Right, 25, 65));

    // Out of sight, below the frame's visible height.
    add<ui::Edit>(K::Edit, "page", -1, {120, 2040, 975, 285}, "0", 0, &frame1);
    add<ui::Label>(K::Label, "filename", -1, {1200, 2040, 3495, 255}, "preview", 0, &frame1);
    // x1 and y1 hold the pointer position that moveDropped subtracts when the panel is dropped.
    add<ui::Edit>(K::Edit, "x1", -1, {4800, 2040, 1215, 285}, "Text1", 0, &frame1);
    add<ui::Edit>(K::Edit, "y1", -1, {6120, 2040, 1215, 285}, "Text1", 0, &frame1);
    add<ui::Button>(K::Button, "Command1", -1, {7440, 2040, 1095, 375}, "next >", 0, &frame1);
    add<ui::Button>(K::Button, "Command3", -1, {8640, 2040, 855, 375}, "restart", 0, &frame1);
}

// ---- start-up ------------------------------------------------------------------------------

void ViewerForm::onLoad()
{
    guarded([this] {
        // Without the compressor the panel is cut to its folder section, which puts the shrink and
        // CD buttons below its edge.
        if (shell::findProgram(compressorName()).empty()) {
            ui::Rect r = menuFrame->rect();
            r.h = kFolderSectionHeight;
            menuFrame->move(r);
        }
        // The folder has to be set before listfiles, which starts from it and may replace it with
        // a fallback folder.
        searchpath->setText(shell::programFolder());
        listfiles();
        selectFirstOrSay();
        startme();
        show();
        // makepagethumbs reads the first entry from this control, so it is set before the page is
        // filled.
        page->setText("0");
        sizepos();
        makepagethumbs();
        List1->setFocus();
        filename->setText(List1->getText(0));
        grow();
    });
}

// ---- listing -------------------------------------------------------------------------------

void ViewerForm::listPatterns(const std::string& folder, long& n)
{
    // The passes add to the same list and the same counter, so n ends as the total over the
    // patterns plus whatever it held on entry.
    for (const char* pattern : kPatterns)
        lumeret::listfolder(folder, pattern, n, *List1);
}

// Tries the current folder, then "images" under the program folder, then a drive, moving on while
// n is at most 1. As n is not reset, one picture in the first folder and one in "images" make n 2:
// the drive is not probed and the list shows the one from "images". searchpath moves along with
// the list, because other handlers join the listed names to it.
void ViewerForm::listfiles()
{
    app().setScreenPointer(kPointerHourglass);
    List1->resetContent();
    long n = 0;  // counts every pass: a single picture of the first pass counts on
    listPatterns(searchpath->text(), n);
    if (n <= 1) {
        app().setScreenPointer(kPointerHourglass);
        List1->resetContent();
        searchpath->setText(shell::join(shell::programFolder(), "images"));
        listPatterns(searchpath->text(), n);
    }
    if (n <= 1) {
        const std::string root = shell::probeDrive("Lumeret.exe");
        // With no such drive, the list and searchpath stay as the "images" pass left them, even if
        // that list is empty.
        if (!root.empty()) {
            // The list names the files of one folder only: the drive's.
            List1->resetContent();
            searchpath->setText(root);
            listPatterns(root, n);
        }
    }
    app().setScreenPointer(kPointerDefault);
}

// ---- the thumbnail page ----------------------------------------------------------------------

std::string ViewerForm::readablePath(const std::string& path) const
{
    // An entry stays in compressions_ until its compressor is seen to end. Until then the copy may
    // be half written or renamed to lower case, so the picture is read from the original instead.
    for (const Compression& c : compressions_)
        if (c.copy == path)
            return c.original;
    return path;
}

// The path is worked out here, on the calling thread; an index outside the list is ignored, so
// callers may ask past the end.
void ViewerForm::decodeAhead(long entry) const
{
    if (entry < 0 || entry >= List1->count())
        return;
    const std::string from = readablePath(picturePath(List1->getText(static_cast<int>(entry))));
    // The job runs on a worker, so it captures only its own copy of the path and touches no
    // control or member. A null result means the file could not be decoded.
    ahead().want(lumeret::AheadOfTime::fileKey(from, kDecodePurpose), [from]() -> std::shared_ptr<void> {
        auto decoded = std::make_shared<gdi::DecodedPicture>();
        if (!gdi::DecodePictureFile(from.c_str(), *decoded))
            return nullptr;
        return decoded;
    });
}

gdi::PicturePtr ViewerForm::loadPicture(const std::string& path, std::string* whyNot) const
{
    const std::string from = readablePath(path);
    gdi::PicturePtr picture;
    gdi::HRESULT result = gdi::E_INVALIDARG;
    // Clears an error left by an earlier call, which the check for a too large picture below could
    // otherwise take for this one's.
    gdi::SetLastError(gdi::ERROR_SUCCESS);
    // The decoded data is moved out, not copied, so a second load of the same file needs a fresh
    // decoding. When nothing is ready, the file is read on this thread.
    if (std::shared_ptr<void> ready = ahead().take(lumeret::AheadOfTime::fileKey(from, kDecodePurpose)))
        result = gdi::PictureFromDecoded(std::move(*std::static_pointer_cast<gdi::DecodedPicture>(ready)), &picture);
    else
        result = gdi::LoadPictureFile(from.c_str(), &picture);
    // A caller that passes no whyNot gets no reason: the page fill does this and simply leaves the
    // slot empty.
    if ((result == gdi::S_OK && picture) || !whyNot)
        return picture;
    // The loader's words say which of its limits the picture is over (sides, budget, buffer).
    const bool tooLarge = gdi::GetLastError() == gdi::ERROR_PICTURE_TOO_LARGE;
    *whyNot = lumeret::whyNotShown(from, tooLarge ? gdi::PictureTooLargeText() : "");
    return nullptr;
}

gdi::PicturePtr ViewerForm::sized(const gdi::PicturePtr& picture, int width, int height)
{
    gdi::PicturePtr made;
    // made is assigned only if makethumb returns, so a throw inside leaves it null, the same
    // answer as for no picture.
    if (picture)
        lumeret::resume([&] { made = makethumb(picture, width, height); });
    return made;
}

void ViewerForm::makepagethumbs()
{
    // What was decoded for another page or picture is not wanted any more.
    ahead().keepOnly({});
    for (int i = 0; i < kDecodeAhead; ++i)
        decodeAhead(static_cast<long>(pageValue()) + i);
    for (int i = 0; i < kSlots; ++i) {
        // Keeps the window responsive during the fill. A handler run here may change the page,
        // which is why pageValue is read again for each slot.
        doEvents();
        try {
            const long k = static_cast<long>(pageValue()) + i;
            // With kDecodeAhead equal to kSlots the loop above has already asked for the whole
            // page. Were it 3, slot 0 would ask for the fourth entry of the page here, slot 1 for
            // the fifth, and so on.
            if (i + kDecodeAhead < kSlots)
                decodeAhead(k + kDecodeAhead);
            // An index past the end gives an empty name, and the throw below ends the fill. With
            // 10 entries and page 7, slots 0 to 2 show entries 7 to 9, slot 3 asks for entry 10,
            // and the slots from 3 on are hidden.
            const std::string name = k >= 0 && k < List1->count() ? List1->getText(static_cast<int>(k)) : "";
            if (name.empty())
                throw ui::RuntimeError(kFileNotFound, "File not found");
            // A file that cannot be shown keeps its slot, empty, and the fill goes on past it.
            Picture1->setPicture(loadPicture(picturePath(name), nullptr));
            ui::PictureBox& slot = *preview[i];
            slot.setPicture(sized(Picture1->picture(), kThumbWidth, kThumbHeight));
            // More than a hint: preview_Click reads the file name back from this tooltip.
            slot.setTooltip(name);
            slot.setVisible(true);
        } catch (const std::exception&) {
            hideSlotsFrom(i);
            ahead().keepOnly({});
            return;
        }
    }
}

// ---- the picture view ------------------------------------------------------------------------

void ViewerForm::loadpic()
{
    // No name, as with an empty list, leaves the view as it is.
    if (filename->text().empty())
        return;
    try {
        std::string whyNot;
        Picture1->setPicture(loadPicture(picturePath(filename->text()), &whyNot));
        gdi::PicturePtr view = sized(Picture1->picture(), kViewWidth, kViewHeight);
        // whyNot is still empty only if loading succeeded, so a reason given by the loader is not
        // overwritten.
        if (!view && whyNot.empty())
            whyNot = lumeret::kNoPictureNote;  // loaded, but no view could be made of it
        showInView(view, whyNot);
        // The next picture is the likely next step (the next button, the slideshow).
        const int shown = lowestSelected(0);
        // Entry 4 leads to entry 5; the last entry, or no selection, leads to entry 0.
        decodeAhead(shown < 0 || shown + 1 >= List1->count() ? 0 : shown + 1);
        grow();
    } catch (const std::exception&) {
        fallbackToFirst();
    }
}

// ---- stepping --------------------------------------------------------------------------------

void ViewerForm::nexpic()
{
    shrink();
    PictureWindow::nexpic();
}

void ViewerForm::Command5_Click()
{
    setPointer(kPointerHourglass);
    const int i = lowestSelected(1);
    // Below 1 there is no earlier entry, and the code after this block wraps round to the last
    // one.
    if (i >= 1) {
        List1->setCurSel(i - 1);
        filename->setText(List1->getText(i - 1));
        setPointer(kPointerDefault);
        // Pages start at multiples of 7 and show 8 entries, so neighbours share one. Stepping back
        // from entry 14 to 13 gives 14 % 7 == 0 and sets the page to 7, where 13 is in slot 6.
        if (i % backwardTurn() == 0) {
            setPage(i - backwardTurn());
            makepagethumbs();
        }
        return;
    }
    const int last = List1->count() - 1;
    List1->setCurSel(last);
    page->setText("0");
    filename->setText(List1->getText(last));
    loadpic();
    makepagethumbs();
    setPointer(kPointerDefault);
}

// With several entries selected each is loaded in turn, so the one with the highest index is
// loaded last.
void ViewerForm::List1_Click()
{
    for (int i = 0; i < List1->count(); ++i) {
        if (!List1->getSel(i))
            continue;
        filename->setText(List1->getText(i));
        loadpic();
    }
}

void ViewerForm::preview_Click(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= preview.size())
        return;
    filename->setText(preview[index]->tooltip());
    // The slot number counts from the page's first entry: slot 2 of page 7 is list entry 9.
    selectEntry(pageValue() + index);
}

// ---- layout and dropping ---------------------------------------------------------------------

void ViewerForm::sizepos()
{
    ui::Rect view = Picture2->rect();
    view.x = twips(outerWidth() / 2.0 - view.w / 2.0);
    view.y = 300;
    Picture2->move(view);
    ui::Rect strip = Frame1->rect();
    strip.x = twips(outerWidth() / 2.0 - strip.w / 2.0);
    // The strip sits 200 twips above the bottom edge. At a height of 11700 that is 11700 - 1935 -
    // 200 = 9565, clear of a 9000 high picture, which ends at 9300.
    strip.y = outerHeight() - strip.h - 200;
    Frame1->move(strip);
}

// Subtracting the stored pointer position keeps the grabbed point under the pointer: a panel held
// 300 twips from its left edge and dropped at x 5000 gets its edge at 4700.
void ViewerForm::moveDropped(ui::Control& source, double x, double y)
{
    ui::Rect r = source.rect();
    r.x = twips(x - lumeret::val(x1->text()));
    r.y = twips(y - lumeret::val(y1->text()));
    source.move(r);
}

void ViewerForm::Form_DragDrop(ui::Control& source, double x, double y) { moveDropped(source, x, y); }

void ViewerForm::Picture2_DragDrop(ui::Control& source, double x, double y) { moveDropped(source, x, y); }

}  // namespace pavolin
