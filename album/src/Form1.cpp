#include "Form1.h"

#include "AheadOfTime.h"
#include "AlbumPanel.h"
#include "ImageCodes.h"
#include "PreparedImage.h"
#include "JpegHeader.h"
#include "JpegTurn.h"
#include "programs.h"
#include "artwork.h"
#include "modules.h"
#include "shell/shell.h"

#include "gdi/gdi.h"

#include <cmath>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumeret {
namespace {

using namespace codes;

constexpr int kSlots = 22;
constexpr int kThumbWidth = 79;
constexpr int kThumbHeight = 63;
const char* const kPatterns[] = {"*.jpg", "*.jpeg", "*.gif", "*.bmp"};

// Releases an image handle when the step that loaded it ends, however it ends, through the
// window's library object of that moment (a message pass may have replaced the one it began with).
class ImageGuard {
public:
    explicit ImageGuard(Form1& form) : form_(form) {}
    ~ImageGuard() { form_.library().IO_DestroyImage(handle); }
    ImageGuard(const ImageGuard&) = delete;
    ImageGuard& operator=(const ImageGuard&) = delete;
    ImageHandle handle = 0;

private:
    Form1& form_;
};

// The cache file beside a picture when it is there and not older than the picture.
bool cachePresent(const std::string& cache, const std::string& picture) { return shell::isFreshCache(cache, picture); }

// Round to the nearest whole number, halves to the even neighbour.
long roundHalfEven(double v) { return std::lrint(v); }

const char* const kThumbPurpose = "album-thumb";
const char* const kViewPurpose = "album-view";

// Jobs on the workers use only the image library's worker calls, never the GDI layer (which is
// the window thread's): they load with the library's first way of loading, FreeImage itself, and
// give up where the library would try its other ways (metafiles, the picture loader); the window
// then does the whole load itself, so its result is the same either way.

// The thumbnail steps of a slot that need no window: load with fast decoding, scale to 79 x 63.
std::shared_ptr<void> prepareThumb(const std::string& picture)
{
    auto image = std::make_shared<PreparedImage>();
    image->handle = veldora::worker::load(picture, kFormatJpeg, kJpegFast);
    if (image->handle == 0 || !veldora::worker::scale(image->handle, kThumbWidth, kThumbHeight, kResizeBilinear))
        return nullptr;
    return image;
}

// The width a picture is shown at: 600 high, aspect kept.
long viewWidth(int32_t width, int32_t height) { return roundHalfEven(600.0 * width / height); }

// The view steps of loadpic that need no window: load, scale to 600 high.
std::shared_ptr<void> prepareView(const std::string& picture)
{
    auto image = std::make_shared<PreparedImage>();
    image->handle = veldora::worker::load(picture, -1, 0);
    const int32_t h = veldora::worker::height(image->handle);
    const int32_t w = veldora::worker::width(image->handle);
    if (h <= 0 ||
        !veldora::worker::scale(image->handle, static_cast<int32_t>(viewWidth(w, h)), 600, kResizeBilinear))
        return nullptr;
    return image;
}

}  // namespace

Form1::Form1(ui::Application& app) : PictureWindow(app, "Lumeret", ui::Size{15240, 11010}), library_(std::make_unique<cVeldora>())
{
    setWindowName("Form1");
    setWindowStyle(windowStyle() | ui::style::MinimizeBox | ui::style::MaximizeBox | ui::style::Resizable);
    addControls();
    addAlbumPanel(*this);
    bindShared();

    List2 = &get<ui::ListBox>("List2");
    Drive1 = &get<ui::DriveList>("Drive1");
    Dir1 = &get<ui::FolderList>("Dir1");
    Command22 = &get<ui::Button>("Command22");
    Command26 = &get<ui::Button>("Command26");
    Command27 = &get<ui::Button>("Command27");
    for (int i : arrayIndexes("selectimage"))
        selectimage.push_back(&get<ui::CheckBox>("selectimage", i));

    bind("Drive1", ui::EventKind::Change, [this] { Drive1_Change(); });
    bind("Dir1", ui::EventKind::Change, [this] { Dir1_Change(); });
    bind("Command9", ui::EventKind::Click, [this] { Command9_Click(); });
    bind("Command24", ui::EventKind::Click, [this] { Command24_Click(); });
    bind("Command25", ui::EventKind::Click, [this] { Command25_Click(); });
    bind("Command8", ui::EventKind::Click, [this] { Command8_Click(); });
    bind("Command14", ui::EventKind::Click, [this] { change(); });
    bind("Command15", ui::EventKind::Click, [this] { change(); });
    bind("Command20", ui::EventKind::Click, [this] { Command20_Click(); });
    bind("Command21", ui::EventKind::Click, [this] { Command21_Click(); });
    bind("Command22", ui::EventKind::Click, [this] { Command22_Click(); });
    bind("Command26", ui::EventKind::Click, [this] { Command26_Click(); });
    bind("Command27", ui::EventKind::Click, [this] { Command27_Click(); });
    bind("selectimage", ui::EventKind::Click, [this](ui::Event& e) { selectimage_Click(e.index); });
    bind("Picture6", ui::EventKind::Click, [] { shellopen(makerSite() + "/Lumeret/index.html"); });
    bind("Command12", ui::EventKind::Click, [] { shellopen(makerSite() + "/Lumeret/"); });
    bind("Command19", ui::EventKind::Click, [this] { startHelp(*this); });
}

Form1::~Form1()
{
    // What the workers prepared for this window goes with it (the prepared images are released
    // while the library can still report on this thread).
    AheadOfTime::instance().keepOnly({});
}

cVeldora& Form1::library() { return *library_; }

cVeldora& Form1::newLibrary()
{
    library_ = std::make_unique<cVeldora>();
    return *library_;
}

std::string Form1::albumRoot() { return shell::join(specialfolder(5), "My Pictures/Albums"); }

void Form1::addControls()
{
    using K = ui::ControlKind;
    namespace st = ui::style;
    // The pointer boxes come first, so that the folder list made after them covers them.
    add<ui::Edit>(K::Edit, "x1", -1, {0, 4200, 1215, 285}, "Text1");
    add<ui::Edit>(K::Edit, "y1", -1, {720, 4200, 1215, 285}, "Text1");
    add<ui::Button>(K::Button, "Command21", -1, {120, 600, 1335, 375}, "Albums");
    add<ui::Button>(K::Button, "Command20", -1, {120, 1080, 1335, 375}, "My Pictures");
    auto& drive = add<ui::DriveList>(K::DriveList, "Drive1", -1, {0, 1560, 1575, 315});
    drive.setDrives(shell::drives());
    add<ui::FolderList>(K::FolderList, "Dir1", -1, {0, 1920, 1575, 3240});
    add<ui::Button>(K::Button, "Command22", -1, {120, 5160, 1335, 375}, "More >>");
    add<ui::Label>(K::Label, "Label14", -1, {0, 5640, 1215, 255}, "current image");
    add<ui::ListBox>(K::ListBox, "List1", -1, {0, 5880, 1575, 255}, "", st::Sorted);
    add<ui::Label>(K::Label, "Label17", -1, {0, 6180, 1215, 255}, "rotate");
    add<ui::Button>(K::Button, "Command27", -1, {0, 6360, 735, 315}, "<-ccw");
    add<ui::Button>(K::Button, "Command26", -1, {840, 6360, 735, 315}, "cw ->");
    add<ui::Button>(K::Button, "Command9", -1, {120, 6840, 1335, 375}, "select all");
    add<ui::Button>(K::Button, "Command24", -1, {120, 7200, 1335, 375}, "select none");
    add<ui::Button>(K::Button, "Command25", -1, {120, 7560, 1335, 375}, "select invert");
    add<ui::Button>(K::Button, "Command23", -1, {120, 8040, 1335, 375}, "make album");
    add<ui::Button>(K::Button, "Command19", -1, {120, 8880, 615, 375}, "? help")
        .setTooltip("click here to access the website which includes a how to page");
    add<ui::Button>(K::Button, "Command12", -1, {840, 8880, 615, 375}, "web")
        .setTooltip("click here to access the website which includes a how to page");
    auto& banner = add<ui::PictureBox>(K::PictureBox, "Picture6", -1, {0, 0, 18255, 375});
    banner.setPicture(artwork::banner("Lumeret", 1217, 25));
    auto& quit = add<ui::Button>(K::Button, "Command2", -1, {4320, 30, 310, 310});
    quit.setTooltip("quit program");
    quit.setPicture(artwork::quitCross(20, 20));
    auto& view = add<ui::PictureBox>(K::PictureBox, "Picture2", -1, {1680, 600, 12015, 8775});
    view.setTooltip("click to view next picture");
    view.setBackColor(gdi::RGB(0, 0, 64));
    view.setAutoSize(true);
    view.setDragMode(1);
    auto& frame3 = add<ui::GroupBox>(K::GroupBox, "Frame3", -1, {11760, 4080, 1575, 3255}, "selected images", st::Hidden);
    add<ui::ListBox>(K::ListBox, "List2", -1, {0, 240, 1575, 2895}, "", st::Sorted | st::MultiSelect | st::Disabled,
                     &frame3);
    add<ui::PictureBox>(K::PictureBox, "Picture3", -1, {13680, 600, 1575, 3375})
        .setPicture(artwork::banner("partner", 105, 225));
    add<ui::PictureBox>(K::PictureBox, "Picture5", -1, {13680, 4080, 1695, 2055})
        .setPicture(artwork::banner("Lumeret", 113, 137));
    auto& prev = add<ui::Button>(K::Button, "Command5", -1, {12000, 8880, 735, 375});
    prev.setTooltip("previous image (left arrow)");
    prev.setPicture(artwork::arrow(artwork::Left, 49, 25));
    auto& next = add<ui::Button>(K::Button, "Command4", -1, {12840, 8880, 735, 375});
    next.setTooltip("next image (right arrow)");
    next.setPicture(artwork::arrow(artwork::Right, 49, 25));
    add<ui::CheckBox>(K::CheckBox, "Check1", -1, {13800, 8880, 1275, 375}, "slideshow");

    auto& frame1 = add<ui::GroupBox>(K::GroupBox, "Frame1", -1, {0, 9480, 15015, 2055}, "- Lumeret - ");
    frame1.setDragMode(1);
    // The highlight lies under the slots, so it shows as a red frame around the current one.
    auto& highlight = add<ui::PictureBox>(K::PictureBox, "HighLightpic", -1, {1560, 600, 465, 255}, "", 0, &frame1);
    highlight.setBackColor(gdi::RGB(255, 0, 0));
    highlight.cls();
    for (int k = 0; k < kSlots; ++k) {
        const ui::Rect place = k < 11 ? ui::Rect{480 + 1320 * k, 0, 1215, 975} : ui::Rect{1320 * (k - 11), 1080, 1215, 975};
        auto& slot = add<ui::PictureBox>(K::PictureBox, "preview", k, place, "", st::Hidden, &frame1);
        add<ui::CheckBox>(K::CheckBox, "selectimage", k, {0, 0, 200, 200}, "", 0, &slot);
    }
    auto& pagePrev = add<ui::Button>(K::Button, "Command6", -1, {0, 0, 375, 975}, "", 0, &frame1);
    pagePrev.setTooltip("previous page of thumbnails");
    pagePrev.setPicture(artwork::arrow(artwork::Left, 25, 65));
    auto& pageNext = add<ui::Button>(K::Button, "Command7", -1, {14520, 1080, 375, 975}, "", 0, &frame1);
    pageNext.setTooltip("next page of thumbnails");
    pageNext.setPicture(artwork::arrow(artwork::Right, 25, 65));
    add<ui::Edit>(K::Edit, "page", -1, {120, 1920, 975, 285}, "0", 0, &frame1);
    add<ui::Label>(K::Label, "filename", -1, {2880, 2040, 3495, 255}, "preview", 0, &frame1);
    add<ui::Button>(K::Button, "Command3", -1, {6480, 2040, 855, 375}, "restart", 0, &frame1);
    add<ui::Button>(K::Button, "Command1", -1, {7440, 2040, 1095, 375}, "next >", 0, &frame1);
    add<ui::PictureBox>(K::PictureBox, "Picture1", -1, {8520, 240, 375, 255}, "", st::Hidden);
    add<ui::Label>(K::Label, "loading", -1, {9240, 1680, 1215, 255}, "loading image...", st::Hidden);

    addTimers();
}

// ---- start-up and layout -------------------------------------------------------------------

void Form1::onLoad()
{
    guarded([this] {
        ui::Rect outer = windowRect();
        outer.h = 2415;
        setWindowRect(outer);
        outer = windowRect();
        outer.w = 2415;
        setWindowRect(outer);
        // 2415 x 2415 is the normal size; the window opens maximized, so that the layout made
        // before the window is maximized again below already has the screen's size.
        setShowState(ui::ShowState::Maximized);

        resume([this] { Drive1->setDrive(shell::GetSetting("Lumeret", "sourcedir", "drive")); });
        resume([this] { show(); });
        resume([this] { doEvents(); });
        resume([this] { searchpath->setText(shell::GetSetting("Lumeret", "sourcedir", "path")); });
        resume([this] { listfiles(); });
        resume([this] { selectFirstOrSay(); });
        resume([this] { startme(); });
        resume([this] { page->setText("0"); });
        resume([this] { sizepos(); });
        resume([this] { filename->setText(List1->getText(0)); });
        resume([this] { grow(); });
        resume([this] { show(); });
        resume([this] { Dir1->setPath(shell::GetSetting("Lumeret", "sourcedir", "path")); });
        resume([this] { setShowState(ui::ShowState::Maximized); });
        resume([this] { List1->setFocus(); });
        resume([this] { makepagethumbs(); });
    });
}

void Form1::onResize()
{
    guarded([this] {
        ui::Rect r = Command2->rect();
        r.x = outerWidth() - r.w - 20;
        Command2->move(r);
    });
}

// ---- folders and listing ---------------------------------------------------------------

void Form1::listfiles()
{
    app().setScreenPointer(kPointerHourglass);
    List1->resetContent();
    List2->resetContent();
    long n = 0;
    const auto pass = [&](const std::string& folder) {
        for (const char* p : kPatterns)
            listfolder(folder, p, n, *List1);
        for (const char* p : kPatterns)
            listfolder(folder, p, n, *List2);
    };
    pass(searchpath->text());
    if (n < 2) {
        app().setScreenPointer(kPointerHourglass);
        List1->resetContent();
        searchpath->setText(shell::join(shell::programFolder(), "images"));
        pass(searchpath->text());
    }
    if (n < 2) {
        const std::string root = shell::probeDrive("Lumeret.exe");
        if (!root.empty()) {
            searchpath->setText(root);
            pass(root);
        }
    }
    app().setScreenPointer(kPointerDefault);
    // Every listing is followed by the first page: the workers start on it while the first
    // picture is shown.
    prepareSlots(0);
}

void Form1::Drive1_Change()
{
    if (!isVisible())
        return;
    resume([this] { Dir1->setPath(Drive1->drive()); });
    resume([this] { shell::SaveSetting("Lumeret", "sourcedir", "drive", Drive1->drive()); });
}

void Form1::Dir1_Change()
{
    if (isVisible())
        shell::SaveSetting("Lumeret", "sourcedir", "path", Dir1->path());
    searchpath->setText(Dir1->path());
    showFolder();
}

void Form1::change()
{
    const std::string chosen = browsefolder(*this, "Select A Directory", searchpath->text());
    if (chosen.empty())
        return;
    searchpath->setText(chosen);
    showFolder();
}

void Form1::Command20_Click()
{
    const std::string folder = shell::join(specialfolder(5), "My Pictures/");
    try {
        Dir1->setPath(folder);
    } catch (const ui::RuntimeError&) {
        // No pictures folder: say so rather than doing nothing.
        msgBox("No graphic files found in " + folder);
    }
}

void Form1::Command21_Click()
{
    // The album root is made as the album operations make it, so the button leads somewhere.
    makealbumdirs();
    try {
        Dir1->setPath(albumRoot());
    } catch (const ui::RuntimeError&) {
        msgBox("No graphic files found in " + albumRoot());
    }
}

void Form1::Command22_Click()
{
    const bool narrow = Command22->text() != "More >>";
    Command22->setText(narrow ? "More >>" : "Less <<");
    for (ui::Control* c : {static_cast<ui::Control*>(Dir1), static_cast<ui::Control*>(Drive1)}) {
        ui::Rect r = c->rect();
        r.w = narrow ? 1575 : 5000;
        c->move(r);
    }
}

// ---- selection ---------------------------------------------------------------------------

void Form1::Command9_Click()
{
    List2->setSel(-1, true);
    makepagethumbs();
}

void Form1::Command24_Click()
{
    List2->setSel(-1, false);
    makepagethumbs();
}

void Form1::Command25_Click()
{
    for (int i = 0; i < List2->count(); ++i)
        List2->setSel(i, !List2->getSel(i));
    makepagethumbs();
}

void Form1::Command8_Click() { List2->setSel(-1, true); }

void Form1::selectimage_Click(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= selectimage.size())
        return;
    const std::string name = preview[index]->tooltip();
    int found = 0;
    for (int i = 0; i < List1->count(); ++i)
        if (List1->getText(i) == name)
            found = i;
    List2->setSel(found, selectimage[index]->check() == 1);
}

// ---- the thumbnail page ------------------------------------------------------------------

void Form1::makepagethumbs()
{
    newLibrary();
    prepareSlots(pageValue());
    for (int k = 0; k < kSlots; ++k) {
        const long i = static_cast<long>(pageValue()) + k;
        if (i < 0 || i >= List1->count()) {
            hideSlotsFrom(k);
            return;
        }
        const std::string name = List1->getText(static_cast<int>(i));
        doEvents();
        try {
            fillSlot(k, name);
        } catch (const std::exception&) {
            hideSlotsFrom(k);
            return;
        }
    }
}

void Form1::fillSlot(int k, const std::string& name)
{
    ui::PictureBox& slot = *preview[k];
    const std::string picture = picturePath(name);
    const std::string thumb = picture + ".ptn";
    gdi::PicturePtr cached;
    if (cachePresent(thumb, picture)) {
        gdi::LoadPictureFile(thumb.c_str(), &cached);  // an unreadable cache file is made again
    }
    if (cached) {
        slot.setPicture(cached);
    } else {
        ImageGuard image(*this);
        // A worker may have loaded and scaled it already, with the same calls.
        std::shared_ptr<void> ready = AheadOfTime::instance().take(AheadOfTime::fileKey(picture, kThumbPurpose));
        auto* prepared = static_cast<PreparedImage*>(ready.get());
        if (!prepared)
            library().IO_LoadImage(picture, image.handle, kFormatJpeg, kJpegFast);
        slot.setVisible(true);
        doEvents();
        slot.setAutoRedraw(true);
        slot.setPicture(nullptr);
        slot.cls();
        if (prepared)
            std::swap(image.handle, prepared->handle);
        else
            library().Effect_Resize(image.handle, kThumbWidth, kThumbHeight, kResizeBilinear);
        doEvents();
        library().Render_Normal(image.handle, slot.hDC(), 0, 0, kThumbWidth, kThumbHeight, 0, 0, -1, -1, gdi::SRCCOPY);
        slot.refresh();
        library().IO_SaveImage(image.handle, thumb, kFormatJpeg, kJpegNormal, true);
    }
    slot.setTooltip(name);
    for (int j = 0; j < List2->count(); ++j)
        if (List2->getText(j) == name)
            selectimage[k]->setCheck(List2->getSel(j) ? 1 : 0);
    slot.setVisible(true);
}

// ---- work ahead ----------------------------------------------------------------------------

void Form1::keepPrepared()
{
    std::vector<std::string> keep = slotKeys_;
    keep.insert(keep.end(), viewKeys_.begin(), viewKeys_.end());
    AheadOfTime::instance().keepOnly(keep);
}

void Form1::prepareSlots(long page)
{
    AheadOfTime& ahead = AheadOfTime::instance();
    slotKeys_.clear();
    if (!ahead.enabled())
        return;
    veldora::worker::start();
    // This page first, then the next one (a page step of 21 on), which the user is likely to
    // turn to; the workers take them in that order.
    std::vector<std::string> pictures;
    const long first = std::max(0L, page);
    const long last = std::min<long>(first + pageStep() + kSlots, List1->count());
    for (long i = first; i < last; ++i) {
        const std::string picture = picturePath(List1->getText(static_cast<int>(i)));
        if (!cachePresent(picture + ".ptn", picture))
            pictures.push_back(picture);
    }
    for (const std::string& picture : pictures)
        slotKeys_.push_back(AheadOfTime::fileKey(picture, kThumbPurpose));
    keepPrepared();
    for (size_t n = 0; n < pictures.size(); ++n)
        ahead.want(slotKeys_[n], [picture = pictures[n]] { return prepareThumb(picture); });
}

void Form1::prepareNeighbours()
{
    AheadOfTime& ahead = AheadOfTime::instance();
    viewKeys_.clear();
    const int count = List1->count();
    const int current = List1->getCurSel();
    if (!ahead.enabled() || count < 2 || current < 0)
        return;
    veldora::worker::start();
    std::vector<std::string> pictures;
    for (int step : {1, -1}) {
        const std::string picture = picturePath(List1->getText((current + step + count) % count));
        if (!cachePresent(picture + ".ppv", picture))
            pictures.push_back(picture);
    }
    for (const std::string& picture : pictures)
        viewKeys_.push_back(AheadOfTime::fileKey(picture, kViewPurpose));
    keepPrepared();
    for (size_t n = 0; n < pictures.size(); ++n)
        ahead.want(viewKeys_[n], [picture = pictures[n]] { return prepareView(picture); });
}

// ---- the picture view --------------------------------------------------------------------

void Form1::loadpic()
{
    if (filename->text().empty())
        return;
    try {
        const std::string picture = picturePath(filename->text());
        std::string whyNot;
        showInView(viewOf(picture, whyNot), whyNot);
        prepareNeighbours();
        grow();
    } catch (const std::exception&) {
        fallbackToFirst();
    }
}

gdi::PicturePtr Form1::viewOf(const std::string& picture, std::string& whyNot)
{
    const std::string cached = picture + ".ppv";
    gdi::PicturePtr shown;
    if (cachePresent(cached, picture))
        gdi::LoadPictureFile(cached.c_str(), &shown);  // an unreadable preview is passed over
    if (shown)
        return shown;
    cVeldora& lib = newLibrary();
    // The library's refusal of a picture over the pixel budget says so after the format's tag.
    const auto why = [&] {
        const std::string error = lib.Error_GetLast();
        const std::size_t tooLarge = error.find("The picture is too large");
        return whyNotShown(picture, tooLarge == std::string::npos ? "" : error.substr(tooLarge));
    };
    ImageGuard image(*this);
    std::shared_ptr<void> ready = AheadOfTime::instance().take(AheadOfTime::fileKey(picture, kViewPurpose));
    if (auto* prepared = static_cast<PreparedImage*>(ready.get())) {
        std::swap(image.handle, prepared->handle);
    } else {
        if (!lib.IO_LoadImage(picture, image.handle, -1, 0)) {
            whyNot = why();
            return nullptr;
        }
        const int32_t h = lib.Info_Height(image.handle);
        const int32_t w = lib.Info_Width(image.handle);
        if (h > 0)
            lib.Effect_Resize(image.handle, static_cast<int32_t>(viewWidth(w, h)), 600, kResizeBilinear);
    }
    lib.Convert_ImageToPicture(image.handle, shown);
    if (!shown)
        whyNot = why();
    return shown;
}

// ---- rotation ------------------------------------------------------------------------------

namespace {

// The largest file a turn reads: far above any JPEG within the pixel budget.
constexpr std::size_t kMaxTurnBytes = std::size_t(1) << 30;

// Turns a JPEG file a quarter, losslessly where its size allows (JpegTurn.h), and puts the
// result in its place only once it is written in full, keeping what the file is (a link stays
// a link, other names stay, mode, owner and group stay: shell::FileRewrite). Gives "" when the
// file is turned, else why it is not; the file is then as it was (running out of memory
// included), but for FileRewrite's one exception, where the reason names the copy that holds
// the turned picture.
std::string turnJpegFile(const std::string& picture, QuarterTurn turn)
{
    try {
        shell::FileRewrite file(picture);
        const std::string* read = file.read(kMaxTurnBytes);
        if (!read)
            return file.error();
        const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(read->data()), read->size());
        // Sizes beyond the 16-bit range the turn works with leave the file as it is.
        const std::optional<JpegHeader> header = readJpegHeader(bytes);
        if (header && (header->width > 32767 || header->height > 32767))
            return "the picture is more than 32767 pixels wide or high";
        const JpegTurnResult turned = turnJpeg(bytes, turn);
        if (turned.way == JpegTurnResult::Way::Failed)
            return turned.error;
        if (!file.replace(std::string_view(reinterpret_cast<const char*>(turned.bytes.data()), turned.bytes.size())))
            return file.error();
        return {};
    } catch (const std::bad_alloc&) {
        return "there is not enough memory";
    }
}

}  // namespace

void Form1::rotate(ui::Button& button, int angle)
{
    button.setEnabled(false);
    struct Enable {
        ui::Button& b;
        ~Enable() { b.setEnabled(true); }
    } enableAgain{button};
    cVeldora& lib = angle == 270 ? newLibrary() : library();
    for (int i = 0; i < List1->count(); ++i)
        if (List1->getSel(i))
            filename->setText(List1->getText(i));
    const std::string picture = picturePath(filename->text());
    // Only a file the library takes for a JPEG picture is turned; GIF and bitmap files stay. A
    // file of no format it knows may be one that cannot be opened at all (a link to nothing, a
    // file gone since it was listed, a FIFO, a folder, no right to read it): that is said.
    const int format = lib.IO_GetFileFormatEx(picture);
    const QuarterTurn turn = angle == 270 ? QuarterTurn::Clockwise : QuarterTurn::Anticlockwise;
    std::string why = format < 0 ? shell::FileRewrite(picture).error() : "";
    if (why.empty())
        why = format == kFormatJpeg ? turnJpegFile(picture, turn)
                                    : filename->text() + " is not a JPEG picture (only JPEG pictures are turned)";
    if (!why.empty())
        msgBox("The picture could not be turned: " + why);
    loadpic();
}

}  // namespace lumeret
