/*
 * Builds the album panel's controls and runs the operations behind its buttons: copying or scaling
 * ticked pictures into an album folder, exporting and uploading. The constructor makes and looks
 * up the controls, then bind() gives their handlers shared ownership of the panel. Creation and
 * both exports start in chooseAlbum, which leaves the folder in the hidden albumpath box for the
 * steps after it. While creating, the loop takes pictures that workers scaled ahead through
 * AheadOfTime, matched by a key, and does the rest itself. Some steps let the window handle
 * messages, so guards disable their buttons meanwhile.
 */
#include "AlbumPanel.h"

#include "AheadOfTime.h"
#include "FileList.h"
#include "Form3.h"
#include "Handlers.h"
#include "PreparedImage.h"
#include "ImageCodes.h"
#include "WebAlbum.h"
#include "artwork.h"
#include "modules.h"
#include "programs.h"
#include "shell/shell.h"

#include <cctype>
#include <cmath>

namespace lumeret {
namespace {

using namespace codes;

constexpr int kOptions = 5;

// The position in this table is the option number that Option1 is indexed by: albumSizesFor and
// Option1_Click test for these numbers, so moving an entry means changing both.
const char* const kOptionCaptions[kOptions] = {
    "800 x 600 for pc - large",
    "640 x 480 for pc - normal",
    "228 x 170 mobile/palm/pocketpc",
    "228x268 landscape pocket pc/palm",
    "original size - no change",
};

const char* const kCreatedMessage = "album files have been created, now you can export a windows or web album";

// The album name must name one folder inside the album root.
bool oneFolderName(const std::string& name)
{
    // ".." would lead from the album root back to My Pictures, "a/b" would name two levels, and a
    // NUL would cut the path short in the system's file calls.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string lastThreeLower(const std::string& path)
{
    // A name shorter than three characters is taken whole, since size() - 3 would wrap round and
    // substr would throw. "photo.JPEG" ends up as "peg", which is why kindOf tests for that.
    std::string ending = path.size() >= 3 ? path.substr(path.size() - 3) : path;
    for (char& c : ending)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending;
}

// Releases the album's image handle however the step ends.
struct ImageHold {
    // Held by reference, so the library object must outlive the hold: nothing may call
    // newLibrary() while one exists.
    cVeldora& library;
    ImageHandle handle = 0;
    ~ImageHold() { library.IO_DestroyImage(handle); }
};

// How a picture of the album is read and written, by the last three letters of its name.
struct PictureKind {
    bool resized = false;  // false: copied unchanged (GIF, original size) or not written
    bool copied = false;
    int32_t format = 0;
    int32_t loadFlags = 0;
    int32_t saveFlags = 0;
};

// The copy cases come first, so with the original size option even an ending unknown here is
// copied; without it, an unknown ending leaves both flags false and albumPicture returns false.
PictureKind kindOf(const std::string& source, const AlbumSizes& sizes)
{
    const std::string ending = lastThreeLower(source);
    PictureKind k;
    if (ending == "gif" || sizes.copyUnchanged) {
        k.copied = true;
    } else if (ending == "jpg" || ending == "peg") {
        // The values follow the member order of PictureKind: resized, copied, format, load flags,
        // save flags.
        k = {true, false, kFormatJpeg, kJpegFast, kJpegNormal};
    } else if (ending == "bmp") {
        k = {true, false, kFormatBmp, 0, 0};
    } else if (ending == "png") {
        k = {true, false, kFormatPng, 0, 0};
    }
    return k;
}

// Disables a button for the length of a step and enables it again at its end, unless the
// program ended during the step's message passes.
class DisabledWhile {
public:
    DisabledWhile(Form1& form, ui::Button& button) : form_(form), button_(button) { button_.setEnabled(false); }
    ~DisabledWhile()
    {
        if (!form_.app().quitting() && form_.isCreated())
            button_.setEnabled(true);
    }
    DisabledWhile(const DisabledWhile&) = delete;
    DisabledWhile& operator=(const DisabledWhile&) = delete;

private:
    Form1& form_;
    ui::Button& button_;
};

// The upload script's environment entry for a password ("" adds none).
shell::StartOptions withPassword(const std::string& password)
{
    shell::StartOptions options;
    if (!password.empty())
        options.environment = {{"UPLOAD_PASSWORD", password}};
    return options;
}

// Scales a loaded picture to its album size with the window's library object (a worker makes
// the same calls through the library's worker calls, see scaledAhead).
bool scaleLoaded(cVeldora& library, ImageHandle& handle, const AlbumSizes& sizes)
{
    int width = 0;
    int height = 0;
    return albumPictureSize(library.Info_Width(handle), library.Info_Height(handle), sizes, width, height) &&
           library.Effect_Resize(handle, width, height, kResizeBilinear);
}

// The worker's part: FreeImage's own load of the picture's format (never the picture loader's
// fallbacks, which draw on the GDI layer), then the same scaling with the library's worker calls.
// Null when either fails; the loop then does both itself.
std::shared_ptr<void> scaledAhead(const std::string& source, const PictureKind& kind, const AlbumSizes& sizes)
{
    // Returned as shared_ptr<void>, the image keeps its PreparedImage deleter, so it is destroyed
    // properly wherever it is dropped, including on the failure return below.
    auto image = std::make_shared<PreparedImage>();
    image->handle = veldora::worker::load(source, kind.format, kind.loadFlags);
    int width = 0;
    int height = 0;
    if (image->handle == 0 ||
        !albumPictureSize(veldora::worker::width(image->handle), veldora::worker::height(image->handle), sizes, width,
                          height) ||
        !veldora::worker::scale(image->handle, width, height, kResizeBilinear))
        return nullptr;
    return image;
}

// The key of a picture's scaled copy: the file as it is now and everything the steps use.
std::string aheadKey(const std::string& source, const PictureKind& kind, const AlbumSizes& sizes)
{
    // Option 1 gives a purpose ending in "-640-480". The save flags are left out because saving
    // happens after the picture is taken; a new setting that changes loading or scaling has to go
    // into the key, or a picture made with another setting could be taken.
    return AheadOfTime::fileKey(source, "album-picture-" + std::to_string(kind.format) + "-" +
                                            std::to_string(kind.loadFlags) + "-" + std::to_string(sizes.landscapeWidth) +
                                            "-" + std::to_string(sizes.portraitHeight));
}

}  // namespace

// ---- sizes ---------------------------------------------------------------------------------

AlbumSizes albumSizesFor(int option)
{
    // Option 0 gives 800 and 600. No tick (-1) keeps 1024 and 768, as does option 4, where the
    // numbers go unused because the pictures are copied.
    AlbumSizes s;
    int limit = 1024;
    if (option == 0)
        limit = 800;
    else if (option == 1)
        limit = 640;
    else if (option == 2)
        limit = 228;
    s.landscapeWidth = limit;
    s.portraitHeight = static_cast<int>(std::lrint(limit * 0.75));
    if (option == 3) {
        s.landscapeWidth = 268;
        s.portraitHeight = 228;
    }
    s.copyUnchanged = option == 4;
    return s;
}

bool albumPictureSize(int width, int height, const AlbumSizes& sizes, int& newWidth, int& newHeight)
{
    // Heights are held in 16 bits; taller pictures are not provided for.
    if (width <= 0 || height <= 0 || height > 32767)
        return false;
    // At 800 and 600, a 2000 x 3000 picture becomes 400 x 600 and a 3000 x 2000 one 800 x 533
    // (533.33 rounded). A square counts as not portrait: it gets the landscape width on both
    // sides, 800 x 800.
    if (height > width) {
        newHeight = sizes.portraitHeight;
        newWidth = static_cast<int>(std::lrint(static_cast<double>(sizes.portraitHeight) * width / height));
    } else {
        newWidth = sizes.landscapeWidth;
        newHeight = static_cast<int>(std::lrint(static_cast<double>(sizes.landscapeWidth) * height / width));
    }
    // A very long, thin picture can round to nothing: 5000 x 2 at width 800 gives a height of
    // 0.32, so 0, and is refused.
    return newWidth > 0 && newHeight > 0;
}

void makealbumdirs()
{
    shell::makeFolder(shell::join(specialfolder(5), "My Pictures"));
    shell::makeFolder(Form1::albumRoot());
}

// ---- the panel's controls -------------------------------------------------------------------

AlbumPanel::AlbumPanel(Form1& form) : form_(form)
{
    using K = ui::ControlKind;
    namespace st = ui::style;
    // The frame is made first because the controls below take it as their parent. It starts hidden
    // until Command23 shows it.
    auto& panel = form.add<ui::GroupBox>(K::GroupBox, "menuFrame", -1, {2280, 840, 6855, 6735}, "menu", st::Hidden);
    const auto label = [&](const char* name, ui::Rect place, const char* text) {
        form.add<ui::Label>(K::Label, name, -1, place, text, 0, &panel);
    };
    const auto button = [&](const char* name, ui::Rect place, const char* caption, const char* tip,
                            unsigned style = 0) -> ui::Button& {
        auto& b = form.add<ui::Button>(K::Button, name, -1, place, caption, style, &panel);
        if (tip)
            b.setTooltip(tip);
        return b;
    };

    // Left column: choosing pictures and sizes, creating the album.
    label("Label2", {120, 240, 3255, 255}, " Quorvane Morvane");
    button("Command16", {6360, 240, 375, 375}, "", "close menu").setPicture(artwork::quitCross(20, 20));
    label("Label5", {120, 600, 3255, 255}, "select images for album");
    label("Label13", {120, 840, 3255, 585},
          "Either check the images you want by clicking the thumbnail check box or click select all button below left");
    button("Command8", {120, 1320, 1335, 375}, "select all", nullptr, st::Hidden);
    label("Label6", {120, 1440, 3255, 255}, "image size");
    for (int k = 0; k < kOptions; ++k)
        form.add<ui::CheckBox>(K::OptionButton, "Option1", k, {120, 1680 + 285 * k, 3255, 255}, kOptionCaptions[k], 0, &panel);
    label("Label1", {120, 3120, 3255, 1575},
          "Resized files load quicker and are ideal for photographers who want to protect their images. *only jpeg fies "
          "are resized. Resized files use typically 100 times less storage than 3MegaPixel images. If you don't resize "
          "the intended audience for your album may be waiting a long time before viewing the images.");
    label("Label19", {120, 4700, 3255, 255}, "create album");
    label("Label16", {120, 4940, 3255, 780},
          "Copy selected files over to a new Album folder. The new images will automatically load into the viewer. Use "
          "this option to get images from your memory card first.");
    button("Command10", {120, 5760, 1575, 375}, "create album", "resample graphics to 50% quality for distribution");
    label("Label15", {1800, 5820, 1455, 255}, "create album");

    // The current folder row (shown by nothing; kept for the folder procedures).
    form.add<ui::Edit>(K::Edit, "searchpath", -1, {120, 6000, 2295, 375}, "", st::Disabled | st::Hidden, &panel);
    form.add<ui::Label>(K::Label, "Label4", -1, {120, 6000, 1215, 255}, "current folder:", st::Hidden, &panel);
    button("Command15", {2520, 6000, 375, 375}, "...", nullptr, st::Hidden);
    button("Command14", {3000, 6000, 855, 375}, "change", "switch to a new folder", st::Hidden);
    button("Command11", {120, 6300, 855, 375}, "open", "look at the files in the current folder with windows explorer");

    // Right column: the exports and the upload.
    label("Label18", {3480, 600, 3255, 255}, "export album");
    label("Line1", {3480, 900, 3255, 15}, "");
    label("Label7", {3480, 960, 3255, 255}, "Windows");
    label("Label3", {3480, 1200, 3255, 780},
          "All files needed to create a windows CD Album will be added to a new folder, CD_WIN. Use your favourite CD "
          "writing tool to write the CD.");
    button("Command13", {3480, 2040, 2055, 375}, "export windows album", "make a single file album for windows machines");
    label("Label8", {3480, 2520, 3255, 255}, "HTML website for all platforms");
    label("Label9", {3480, 2760, 3255, 975},
          "A web (HTML) based album will be created and added to a new folder, CD_WEB. These fles can then be copied to "
          "your pocket pc or palm, uploaded to the internet or cut to CD for macintosh, windows or linux users.");
    button("Command17", {3480, 3780, 2055, 375}, "export web album", "make html based album for mac / win / linux or web");
    label("Line2", {3480, 4260, 3255, 15}, "");
    label("Label10", {3480, 4320, 3255, 255}, "5. upload to the internet");
    label("Label11", {3480, 4560, 3255, 975},
          "Uploads the web album in step 4 to the internet. Your website will then launch automatically. The website will "
          "be available for 1 month or as long as you subscribe to the Quorvane Photo Album Service");
    button("Command18", {3480, 5580, 2055, 375}, "upload", "upload to the internet");
    // The two hidden boxes hold the state of the album operations: chooseAlbum offers the first as
    // the default answer, so "my album" is proposed the first time, and stores the chosen name and
    // folder in them.
    form.add<ui::Edit>(K::Edit, "albumName", -1, {3480, 5760, 1575, 285}, "my album", st::Hidden, &panel);
    form.add<ui::Edit>(K::Edit, "albumpath", -1, {5160, 5760, 1575, 285}, "my album", st::Hidden, &panel);

    // On the main window, under "make album": the background thumbnail window.
    form.add<ui::Button>(K::Button, "Command28", -1, {120, 8460, 1335, 375}, "thumbnails")
        .setTooltip("make thumbnails and previews of the current folder in the background");

    form.get<ui::CheckBox>("Option1", 1).setCheck(1);

    // List1 is the main window's own list, so Form1 has to make its controls before it calls
    // addAlbumPanel. These pointers own nothing; they are looked up once and used by the handlers.
    List1 = &form.get<ui::ListBox>("List1");
    searchpath = &form.get<ui::Edit>("searchpath");
    menuFrame = &panel;
    albumName = &form.get<ui::Edit>("albumName");
    albumpath = &form.get<ui::Edit>("albumpath");
    Command10 = &form.get<ui::Button>("Command10");
    Command13 = &form.get<ui::Button>("Command13");
    Command17 = &form.get<ui::Button>("Command17");
    Command18 = &form.get<ui::Button>("Command18");
}

// Defined here, where Form3.h is included, because unique_ptr needs the complete Form3 to delete
// it; the header only declares the class.
AlbumPanel::~AlbumPanel() = default;

// Static because the handlers need a shared_ptr to the panel, which the constructor can't have
// yet. Each handler captures self by value and so keeps the panel alive; capturing a plain pointer
// would leave it dangling once addAlbumPanel returns.
void AlbumPanel::bind(const std::shared_ptr<AlbumPanel>& self)
{
    Form1& form = self->form_;
    const auto click = [&](const char* name, void (AlbumPanel::*handler)()) {
        form.on(name, ui::EventKind::Click, guardedHandler([self, handler] { ((*self).*handler)(); }));
    };
    click("Command23", &AlbumPanel::Command23_Click);
    click("Command10", &AlbumPanel::Command10_Click);
    click("Command13", &AlbumPanel::Command13_Click);
    click("Command17", &AlbumPanel::Command17_Click);
    click("Command18", &AlbumPanel::Command18_Click);
    click("Command28", &AlbumPanel::Command28_Click);
    form.on("Option1", ui::EventKind::Click, ui::Handler([self](ui::Event& e) { runGuarded([&] { self->Option1_Click(e.index); }); }));
}

void addAlbumPanel(Form1& form) { AlbumPanel::bind(std::make_shared<AlbumPanel>(form)); }

// ---- handlers ------------------------------------------------------------------------------

void AlbumPanel::Command23_Click() { menuFrame->setVisible(!menuFrame->visible()); }

void AlbumPanel::Option1_Click(int index)
{
    const bool exports = index != 4;
    Command13->setEnabled(exports);
    Command17->setEnabled(exports);
}

int AlbumPanel::tickedOption() const
{
    for (int k = 0; k < kOptions; ++k)
        if (form_.get<ui::CheckBox>("Option1", k).check() == 1)
            return k;
    return -1;
}

// Takes every name in List1, ticked or not: ticks count only when an album is created. The exports
// therefore cover the whole folder listing.
std::vector<std::string> AlbumPanel::listedNames() const
{
    std::vector<std::string> names;
    for (int i = 0; i < List1->count(); ++i)
        names.push_back(List1->getText(i));
    return names;
}

bool AlbumPanel::chooseAlbum(const std::string& prompt, const std::string& title)
{
    makealbumdirs();
    const std::optional<std::string> answer = form_.app().prompts().inputBox(&form_, prompt, title, albumName->text());
    if (!answer || answer->empty())
        return false;
    // Stored before the check, so a refused name is offered again at the next prompt for
    // correction, and the message can show the full path.
    albumName->setText(*answer);
    albumpath->setText(shell::join(Form1::albumRoot(), *answer));
    const std::string folder = albumpath->text();
    if (oneFolderName(*answer))
        shell::makeFolder(folder);
    // The folder's presence decides, not makeFolder's result, so an album that already exists is
    // accepted and can be added to or exported.
    if (!oneFolderName(*answer) || !shell::isFolder(folder)) {
        form_.msgBox("The album folder can't be created: " + folder);
        return false;
    }
    return true;
}

bool AlbumPanel::albumPicture(const std::string& source, const std::string& target, const AlbumSizes& sizes)
{
    const PictureKind kind = kindOf(source, sizes);
    if (kind.copied)
        return shell::copyFile(source, target);
    if (!kind.resized)
        return false;  // no picture kind the album resizes
    // Fetched anew for each picture: the message passes between pictures can run handlers that
    // call newLibrary(), which destroys the object used before.
    cVeldora& library = form_.library();
    ImageHold image{library};
    // A worker may have loaded and scaled it already, with the same calls.
    std::shared_ptr<void> ready = AheadOfTime::instance().take(aheadKey(source, kind, sizes));
    // The swap moves the handle out and leaves 0 in the prepared image, so a single owner releases
    // it. With nothing ready, the load and scaling happen here, and a failure of either ends with
    // no file written.
    if (auto* ahead = static_cast<PreparedImage*>(ready.get()))
        std::swap(image.handle, ahead->handle);
    else if (!library.IO_LoadImage(source, image.handle, kind.format, kind.loadFlags) ||
             !scaleLoaded(library, image.handle, sizes))
        return false;
    return library.IO_SaveImage(image.handle, target, kind.format, kind.saveFlags, true);
}

void AlbumPanel::scaleAhead(const AlbumSizes& sizes)
{
    if (!AheadOfTime::instance().enabled())
        return;
    veldora::worker::start();
    // List1 and List2 are filled from the same folder with the same patterns and both are sorted,
    // so index i means the same picture in both: List1 gives the name, List2 the tick.
    for (int i = 0; i < List1->count(); ++i) {
        if (!form_.List2->getSel(i))
            continue;
        const std::string source = shell::join(searchpath->text(), List1->getText(i));
        const PictureKind kind = kindOf(source, sizes);
        if (!kind.resized)
            continue;
        // The job captures copies because it runs later on a worker. The key must be built from
        // the same source, kind and sizes as in albumPicture, otherwise the prepared picture is
        // not found there.
        AheadOfTime::instance().want(aheadKey(source, kind, sizes), [source, kind, sizes] { return scaledAhead(source, kind, sizes); });
    }
}

void AlbumPanel::Command10_Click()
{
    if (!chooseAlbum("Please provide a name for your album", "Name your album"))
        return;
    const AlbumSizes sizes = albumSizesFor(tickedOption());

    int chosen = 0;
    int failed = 0;
    {
        menuFrame->setEnabled(false);
        Command10->setEnabled(false);
        // Enabled again however the loop ends (the program may end inside a message pass).
        struct EnableAgain {
            AlbumPanel& panel;
            ~EnableAgain()
            {
                if (panel.form_.app().quitting() || !panel.form_.isCreated())
                    return;  // the program ended inside a message pass
                panel.menuFrame->setEnabled(true);
                panel.Command10->setEnabled(true);
                panel.Command10->setText("create album");
            }
        } enableAgain{*this};
        form_.doEvents();
        form_.newLibrary();
        scaleAhead(sizes);

        const int n = List1->count();
        for (int i = 1; i <= n; ++i) {
            Command10->setText("working: " + std::to_string(i) + " of " + std::to_string(List1->count()));
            if (!form_.List2->getSel(i - 1))
                continue;
            form_.doEvents();
            ++chosen;
            const std::string name = List1->getText(i - 1);
            const std::string source = shell::join(searchpath->text(), name);
            const std::string target = shell::join(albumpath->text(), name);
            // Stays false when albumPicture throws, since resume then goes on without the
            // assignment; the picture is counted as failed and the loop continues.
            bool written = false;
            resume([&] { written = albumPicture(source, target, sizes); });
            if (!written)
                ++failed;
        }

        // Show the album: its folder becomes the current one and the folder list moves there.
        const std::string album = albumpath->text();
        // Each step has its own resume, so that one failing doesn't stop the others. The drive
        // goes before the folder because Drive1_Change moves Dir1 to the drive itself and would
        // undo the album's path.
        resume([&] { searchpath->setText(album); });
        resume([&] { form_.Drive1->setDrive(shell::driveOf(album)); });
        resume([&] {
            const std::string before = form_.Dir1->path();
            form_.Dir1->setPath(album + "/");
            if (form_.Dir1->path() == before)
                form_.Dir1_Change();  // the same folder again: list it anew all the same
        });
    }
    std::string message = kCreatedMessage;
    if (failed > 0)
        message += "\n" + std::to_string(failed) + " of the " + std::to_string(chosen) +
                   " chosen pictures could not be written.";
    form_.msgBox(message);
}

void AlbumPanel::Command13_Click()
{
    if (!chooseAlbum("which album do you want to export", "Name your album"))
        return;
    int leftOut = 0;
    if (!writeFileList(albumpath->text() + "/", listedNames(), leftOut)) {
        form_.msgBox(std::string("The file list can't be written: ") + kFileListName);
        return;
    }
    // The packager reads the list from its working folder, so it is started only after the list
    // has been written.
    startOutside(form_, packager(), {}, "");
    if (leftOut > 0)
        form_.msgBox(leftOutMessage(leftOut));
}

void AlbumPanel::Command17_Click()
{
    if (!chooseAlbum("which album do you want to export", "html album export"))
        return;
    // Lives to the end of the function, so the button stays disabled through the export, its error
    // boxes and the closing message.
    const DisabledWhile exporting(form_, *Command17);
    const std::string web = webalbum::exportAlbum(albumpath->text(), listedNames(), [this](const std::string& text) {
        form_.app().prompts().messageBox(&form_, text, "Lumeret", ui::Buttons::OK, ui::Icon::Error);
    });
    form_.msgBox(std::string("a new broswer window will appear - to upload your files to the web, please double click the ") +
                 webalbum::kScript + " file");
    shellopen(web);
}

void AlbumPanel::Command18_Click()
{
    // The upload works on the current folder, not on a name asked for: creating an album moves
    // searchpath there, but choosing one for an export doesn't.
    const std::string web = shell::join(searchpath->text(), webalbum::kWebFolder);
    const std::string script = shell::join(web, webalbum::kScript);
    if (!shell::isFile(script)) {
        form_.msgBox("There is no upload script " + script + " - export a web album of this folder first.");
        return;
    }
    // A stored password reaches the script through its environment only.
    std::string password = webalbum::Settings::load().uploadPassword;
    // With a terminal the script is started and left to itself: the password may be empty, and
    // nothing here waits for the result.
    if (!shell::findProgram(terminal()).empty()) {
        // The user watches the script in the terminal, where it asks for a password not stored.
        // The shell and the script come as two words after "-e": a terminal given one word may
        // take it for a command line and split it at the blanks of the album's name.
        startOutside(form_, terminal(), {"-e", "/bin/sh", script}, web, withPassword(password));
        return;
    }
    // Without a terminal the script can't ask, so an empty password has to be filled in before it
    // starts. Cancelling or an empty answer ends the upload.
    if (password.empty()) {
        std::optional<std::string> typed =
            form_.app().prompts().maskedInputBox(&form_, "upload password", "upload");
        if (!typed || typed->empty())
            return;
        password = std::move(*typed);
    }
    uploadHere(script, web, password);
}

void AlbumPanel::uploadHere(const std::string& script, const std::string& web, const std::string& password)
{
    shell::StartOptions options = withPassword(password);
    // No input, so the script can't hang waiting for an answer that no one can give; the kept
    // errors are what lastErrorLine(pid) reads later.
    options.noInput = true;
    options.keepErrors = true;
    // Read by the shell, as in the terminal: a script on a folder mounted noexec runs all the same.
    const int pid = startOutside(form_, "/bin/sh", {script}, web, options);
    if (pid < 0)
        return;
    // Declared outside the block so that the button is enabled again before the result message
    // opens. Inside it, the window handles messages while the script runs, and the disabled button
    // prevents a second upload.
    int status = 0;
    {
        const DisabledWhile uploading(form_, *Command18);
        status = waitWhileWindowRuns(form_, pid);
    }
    if (status == 0) {
        form_.msgBox("The upload is done.");
        return;
    }
    // The script's own last error line is preferred; its exit status is shown only when it left no
    // such line.
    const std::string line = shell::lastErrorLine(pid);
    form_.msgBox(line.empty() ? "The upload failed (the upload script ended with " + std::to_string(status) + ")."
                              : "The upload failed: " + line);
}

Form3& AlbumPanel::backgroundWindow()
{
    if (!form3_) {
        form3_ = std::make_unique<Form3>(form_.app(), form_);
        form3_->load();
    }
    return *form3_;
}

void AlbumPanel::Command28_Click()
{
    Form3& window = backgroundWindow();
    window.show();
}

}  // namespace lumeret
