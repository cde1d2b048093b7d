// The forms flavour's controls and input for the picture programs: drive and folder lists,
// pictures in picture boxes, mouse events and drag and drop, mouse pointers, the form's
// GotFocus, the pause, list boxes stepping with Left and Right, and the key observer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "gdi/gdi.h"
#include "ui/gtest_support.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;
using ui::ControlKind;
using ui::EventKind;

// Expects `act` to throw the forms runtime's error `number` with `text`.
void expectRuntimeError(const std::function<void()>& act, int number, const char* text, const std::string& context) {
    // If act returns normally, the failure is recorded without ending the test, so a loop over
    // several inputs goes on to the next one. An exception that is not a ui::RuntimeError is not
    // caught here and leaves the helper.
    try {
        act();
        ADD_FAILURE() << "no error for " << context;
    } catch (const ui::RuntimeError& e) {
        EXPECT_EQ(e.number, number) << context;
        EXPECT_STREQ(e.what(), text) << context;
    }
}

// A headless run whose backend records the window changes and the screen pointer.
struct RecordingBackend : ui::HeadlessBackend {
    std::vector<ui::WindowChange::What> windowChanges;
    std::vector<int> screenPointers;
    // The base class runs first, so the headless backend still does its own work, and the change
    // is noted afterwards.
    void windowChanged(ui::Window& w, const ui::WindowChange& change) override {
        ui::HeadlessBackend::windowChanged(w, change);
        windowChanges.push_back(change.what);
    }
    // Stores the pointer the application has at the time of the call, so the vector shows the
    // sequence of values and not just a count.
    void screenPointerChanged(ui::Application& app) override { screenPointers.push_back(app.screenPointer()); }
};

struct Forms : ::testing::Test {
    ui::VirtualClock clock;
    RecordingBackend backend;
    ui::ScriptedPrompts prompts;
    // The application is built on the three members above, and the driver below on the
    // application. Members are constructed in the order they are declared, so moving these lines
    // would hand out references to objects not yet constructed.
    ui::Application app{backend, clock, prompts};
    ui::Driver d{app, backend, prompts};
    void SetUp() override { ui::reportFailuresToGTest(app); }
};

// A shown form recording the events of its controls (by "name:kind") with their positions.
struct EventForm : ui::Form {
    explicit EventForm(ui::Application& app) : ui::Form(app, "Lumeret", {15240, 11010}) {}
    // Adds a control outside any control array (index -1) with an empty text. T is the class the
    // caller gets back, so it has to fit kind. Passing a container makes the rectangle relative to
    // it.
    template <class T = ui::Control> T& put(ControlKind kind, const std::string& name, ui::Rect r = {0, 0, 1500, 1500},
                                           unsigned style = 0, ui::Control* container = nullptr) {
        return add<T>(kind, name, -1, r, "", style, container);
    }
    void record(const std::string& name, EventKind kind) {
        // The name is copied into the handler because the handler outlives this call. The events
        // are appended to the form's own vector in the order they arrive.
        on(name, kind, [this, name](ui::Event& e) { events.push_back(describe(name, e)); });
    }
    void recordWindow(EventKind kind) {
        onWindow(kind, [this](ui::Event& e) { events.push_back(describe("Form", e)); });
    }
    static std::string describe(const std::string& name, const ui::Event& e) {
        // Indexed by the numeric value of EventKind, so the names must stay in the order of that
        // enum, and a new kind needs its entry at the same place.
        static const char* kinds[] = {"Click",   "DblClick", "Change",    "SelChange", "ItemChanged", "CellEdited", "Timer",
                                      "KeyDown", "MouseDown", "MouseUp", "MouseMove", "DragDrop",    "GotFocus"};
        std::string s = name + ":" + kinds[static_cast<int>(e.kind)];
        // Relies on the three mouse kinds being neighbours in the enum. A press at 150,300 with
        // button 1 and shift 2 on Picture2 reads "Picture2:MouseDown 150,300 b1 s2".
        if (e.kind >= EventKind::MouseDown && e.kind <= EventKind::MouseMove)
            s += " " + std::to_string(e.x) + "," + std::to_string(e.y) + " b" + std::to_string(e.button) + " s" +
                 std::to_string(e.shift);
        // A drop also names the control that was dragged, as in "Frame1:DragDrop Picture2 500,0".
        // An event without a source shows "?" in that place.
        if (e.kind == EventKind::DragDrop)
            s += " " + (e.source ? e.source->name() : std::string("?")) + " " + std::to_string(e.x) + "," + std::to_string(e.y);
        return s;
    }
    // Tests call this once their controls are added, so that the form loads and shows with them.
    void start() {
        load();
        show();
    }
    std::vector<std::string> events;
};

// ---- drive list ----

TEST_F(Forms, DriveListTakesListedDrivesOnlyAndRunsChangeAtOnce) {
    EventForm form(app);
    auto& drive = form.put<ui::DriveList>(ControlKind::DriveList, "Drive1");
    form.record("Drive1", EventKind::Change);
    form.start();
    EXPECT_EQ(drive.drive(), "");
    drive.setDrives({"/", "/media/usb", "/home"});
    EXPECT_EQ(drive.drive(), "/");  // the first drive, without Change
    EXPECT_TRUE(form.events.empty());

    drive.setDrive("/media/usb/");  // a trailing "/" names the same drive
    EXPECT_EQ(drive.drive(), "/media/usb");
    EXPECT_EQ(drive.driveIndex(), 1);
    EXPECT_EQ(form.events, (std::vector<std::string>{"Drive1:Change"}));
    drive.setDrive("/media/usb");  // unchanged: no Change
    EXPECT_EQ(form.events.size(), 1u);
    // "/media" is only the beginning of a listed drive, so it shows that a drive must match as a
    // whole. Each refusal raises error 68 and leaves the current drive as it was.
    for (const char* missing : {"/media/cdrom", "", "/media"})
        expectRuntimeError([&] { drive.setDrive(missing); }, 68, "Device unavailable", missing);
    EXPECT_EQ(drive.drive(), "/media/usb");

    // the user's pick
    EXPECT_TRUE(d.select(form, "Drive1", 2));
    EXPECT_EQ(drive.drive(), "/home");
    EXPECT_EQ(form.events.size(), 2u);
    EXPECT_TRUE(d.select(form, "Drive1", 2));  // the same drive again: no Change
    EXPECT_EQ(form.events.size(), 2u);
    // Three drives are listed, so index 3 is one past the last and the pick is refused.
    EXPECT_FALSE(d.select(form, "Drive1", 3));
    drive.setEnabled(false);
    EXPECT_FALSE(d.select(form, "Drive1", 0));

    // new drives without the current one: the first becomes current, silently
    drive.setDrives({"/mnt/a", "/mnt/b"});
    EXPECT_EQ(drive.drive(), "/mnt/a");
    drive.setDrives({});
    EXPECT_EQ(drive.drive(), "");
    EXPECT_EQ(drive.driveIndex(), -1);
    // The count is still 2: replacing the list changed the current drive twice, first to "/mnt/a"
    // and then to none, without a Change.
    EXPECT_EQ(form.events.size(), 2u);
}

// ---- folder list ----

struct FolderTree : Forms {
    fs::path root;
    // Taken when the fixture is constructed, before a test can change the working folder, which
    // belongs to the whole process.
    fs::path savedCwd = fs::current_path();
    void SetUp() override {
        Forms::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folders. A leftover from an earlier process with the same id is deleted before the tree
        // is built.
        root = fs::temp_directory_path() / ("ui_forms_" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* sub : {"b", "A", "c d", ".hidden", "A/inner"}) fs::create_directories(root / sub);
        std::ofstream(root / "trip.jpg") << "x";
        fs::create_directory_symlink(root / "b", root / "link");
        // The temporary folder may itself be reached through a symbolic link. Resolving it here
        // gives the form that later comparisons expect. canonical needs an existing path, so this
        // can only follow the creation of the folders.
        root = fs::canonical(root);
    }
    void TearDown() override {
        // Leaves the tree before deleting it, so the process does not end up in a working folder
        // that no longer exists, which would make current_path() fail for the next test.
        fs::current_path(savedCwd);
        fs::remove_all(root);
    }
    // A shown form whose folder list Dir1 stands at the root, with no event recorded yet.
    ui::FolderList& startAtRoot(EventForm& form) {
        auto& dir = form.put<ui::FolderList>(ControlKind::FolderList, "Dir1");
        form.record("Dir1", EventKind::Change);
        form.start();
        dir.setPath(root.string());
        // Going to the root may itself fire Change. Clearing the record lets a test count from
        // zero.
        form.events.clear();
        return dir;
    }
};

TEST_F(FolderTree, FolderListStartsAtTheWorkingFolderAndNormalisesPaths) {
    // Must come before the control is created, because the list takes its starting folder from the
    // working folder.
    fs::current_path(root / "A");
    EventForm form(app);
    auto& dir = form.put<ui::FolderList>(ControlKind::FolderList, "Dir1");
    form.record("Dir1", EventKind::Change);
    form.start();
    EXPECT_EQ(dir.path(), (root / "A").string());
    EXPECT_EQ(dir.subfolders(), (std::vector<std::string>{"inner"}));

    struct Case {
        std::string given, expected;
    };
    const std::string r = root.string();
    // The cases cover a trailing slash, ".." steps that lead from A/inner back to b, a relative
    // name, the top folder, and a link. The link keeps its own name and is not replaced by its
    // target b.
    for (const Case& c : {Case{r + "/", r}, Case{r + "/A/inner/../../b", r + "/b"}, Case{"inner", r + "/A/inner"},
                          Case{"/", "/"}, Case{r + "/link", r + "/link"}}) {
        fs::current_path(root / "A");  // relative paths are taken from the working folder
        // Each case leads to a different folder than the one before it, so each must add exactly
        // one Change.
        const size_t before = form.events.size();
        dir.setPath(c.given);
        EXPECT_EQ(dir.path(), c.expected) << c.given;
        EXPECT_EQ(form.events.size(), before + 1) << c.given;
    }
    dir.setPath(r);
    const size_t before = form.events.size();
    dir.setPath(r + "/.");  // the same folder: no Change
    EXPECT_EQ(form.events.size(), before);
    // The order ignores case, so "A" precedes "b". The entry ".hidden" and the plain file trip.jpg
    // are left out, while the link to a folder counts as a folder.
    EXPECT_EQ(dir.subfolders(), (std::vector<std::string>{"A", "b", "c d", "link"}));
}

TEST_F(FolderTree, FolderListRefusesWhatIsNotAFolder) {
    EventForm form(app);
    auto& dir = startAtRoot(form);
    for (const std::string& bad : {(root / "missing").string(), (root / "trip.jpg").string(), std::string()}) {
        // A plain file is refused with the same error as a missing path, and the list stays where
        // it was.
        expectRuntimeError([&] { dir.setPath(bad); }, 76, "Path not found", bad);
        EXPECT_EQ(dir.path(), root.string());
    }
    EXPECT_TRUE(form.events.empty());
    // a folder that goes away lists nothing
    dir.setPath((root / "c d").string());
    fs::remove(root / "c d");
    EXPECT_TRUE(dir.subfolders().empty());
}

TEST_F(FolderTree, TheUserOpensFoldersRelativeToTheList) {
    EventForm form(app);
    auto& dir = startAtRoot(form);
    EXPECT_TRUE(d.openFolder(form, "Dir1", "A"));
    EXPECT_EQ(dir.path(), (root / "A").string());
    // "inner" exists only below A, so it is found from the list's own path. This test never moves
    // the working folder there.
    EXPECT_TRUE(d.openFolder(form, "Dir1", "inner"));
    EXPECT_TRUE(d.openFolder(form, "Dir1", ".."));
    EXPECT_EQ(dir.path(), (root / "A").string());
    EXPECT_EQ(form.events.size(), 3u);
    // Opening the current folder succeeds even though nothing changes, so the return value tells
    // whether the folder could be opened and not whether Change ran.
    EXPECT_TRUE(d.openFolder(form, "Dir1", "."));  // where it is: no Change
    EXPECT_FALSE(d.openFolder(form, "Dir1", "nothing"));
    EXPECT_FALSE(d.openFolder(form, "Dir1", ""));
    EXPECT_EQ(form.events.size(), 3u);
    EXPECT_TRUE(d.openFolder(form, "Dir1", (root / "b").string()));  // an absolute path
    EXPECT_EQ(dir.path(), (root / "b").string());
}

// ---- pictures ----

constexpr gdi::COLORREF kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBack = 0x400000;

// A bitmap picture of w x h pixels, left half red, right half green.
gdi::PicturePtr twoColourPicture(int w, int h) {
    gdi::HDC dc = gdi::CreateCompatibleDC(0);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(dc, w, h);
    // The bitmap has to be selected into the device context before it can be drawn on. The
    // previous object is put back before the context is deleted, which leaves the bitmap free for
    // the picture to use.
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    // Columns below w / 2 are red. For a width of 4, columns 0 and 1 are red and columns 2 and 3
    // are green.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) gdi::SetPixel(dc, x, y, x < w / 2 ? kRed : kGreen);
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    gdi::PICTDESC desc;
    desc.picType = gdi::PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    gdi::PicturePtr picture;
    // Passing true makes the picture own the bitmap and free it with itself, so this function does
    // not delete it.
    EXPECT_EQ(gdi::OleCreatePictureIndirect(&desc, true, &picture), gdi::S_OK);
    return picture;
}

struct PictureBoxes : Forms {
    EventForm form{app};
    // Form sizes count 15 units to a pixel here, so this box has a surface of 10 by 8 pixels. The
    // member is initialised from form and must stay below it.
    ui::PictureBox& box = form.put<ui::PictureBox>(ControlKind::PictureBox, "Picture2", {0, 0, 10 * 15, 8 * 15});
    void SetUp() override {
        Forms::SetUp();
        form.start();
        box.setBackColor(kBack);
    }
    gdi::COLORREF at(int x, int y) { return gdi::GetPixel(box.hDC(), x, y); }
    // The surface as rows of letters: R red, G green, B blue, . back colour, ? other.
    std::vector<std::string> rows() {
        // Turns the surface into text, one string per pixel row, so a failed comparison shows the
        // picture. A colour outside the four known ones appears as "?" and cannot pass unnoticed.
        std::vector<std::string> out;
        ui::Size s = box.pixelSize();
        for (int y = 0; y < s.cy; ++y) {
            std::string row;
            for (int x = 0; x < s.cx; ++x) {
                gdi::COLORREF c = at(x, y);
                row += c == kRed ? 'R' : c == kGreen ? 'G' : c == kBlue ? 'B' : c == kBack ? '.' : '?';
            }
            out.push_back(row);
        }
        return out;
    }
    // Draws straight on the box's device context, as a program would, so the mark belongs to the
    // drawing and not to the picture.
    void dot(int x, int y) { gdi::SetPixel(box.hDC(), x, y, kBlue); }
};

TEST_F(PictureBoxes, ThePictureLiesOverTheBackColourAndClsKeepsIt) {
    box.setPicture(twoColourPicture(4, 3));
    const std::vector<std::string> painted{"RRGG......", "RRGG......", "RRGG......", "..........",
                                           "..........", "..........", "..........", ".........."};
    EXPECT_EQ(rows(), painted);
    // One mark lies on the picture and one on the bare background. cls must remove both and bring
    // back what was under each.
    dot(1, 1);
    dot(8, 6);
    box.cls();  // drawings go, the picture stays
    EXPECT_EQ(rows(), painted);
    dot(8, 6);
    box.setBackColor(kBack);  // unchanged: nothing repainted
    EXPECT_EQ(at(8, 6), kBlue);
    box.setBackColor(kBlue);  // a new back colour repaints like Cls
    EXPECT_EQ(at(8, 6), kBlue);
    EXPECT_EQ(at(0, 0), kRed);
    // This is the pixel that proves the repaint. (8,6) was already blue from the mark, but (5,0)
    // showed the old back colour until now.
    EXPECT_EQ(at(5, 0), kBlue);
    box.setBackColor(kBack);
    box.setPicture(nullptr);
    EXPECT_EQ(rows()[0], "..........");
    EXPECT_EQ(box.rect(), (ui::Rect{0, 0, 150, 120}));  // no AutoSize: the box keeps its size
}

TEST_F(PictureBoxes, AutoSizeTakesThePicturesSizeAndAGrowingBoxPaintsItsNewArea) {
    box.setPicture(twoColourPicture(16, 2));
    box.move({300, 450, 4 * 15, 3 * 15});  // smaller than the picture
    // This mark sits in the third pixel row. AutoSize then cuts the height to the picture's two
    // rows, so the mark must be gone from the surface.
    dot(0, 2);
    box.setAutoSize(true);  // grows to 16 x 2: the new area shows the rest of the picture
    EXPECT_EQ(box.rect(), (ui::Rect{300, 450, 16 * 15, 2 * 15}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"RRRRRRRRGGGGGGGG", "RRRRRRRRGGGGGGGG"}));
    box.setPicture(twoColourPicture(4, 3));
    // The box follows the new picture at once: 4 * 15 = 60 wide and 3 * 15 = 45 high, with its
    // corner left in place.
    EXPECT_EQ(box.rect(), (ui::Rect{300, 450, 60, 45}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"RRGG", "RRGG", "RRGG"}));
    // The mark on the last pixel of the 4 by 3 surface reappears as the "B" in the third row after
    // the box grows.
    dot(3, 2);
    box.move({300, 450, 6 * 15, 4 * 15});  // drawings in the old area stay
    EXPECT_EQ(rows(), (std::vector<std::string>{"RRGG..", "RRGG..", "RRGB..", "......"}));
    box.setPicture(nullptr);  // AutoSize with no picture: the size stays
    EXPECT_EQ(box.rect(), (ui::Rect{300, 450, 90, 60}));
}

TEST_F(PictureBoxes, PicturesRenderToPixelsForTheScreen) {
    ui::PicturePixels pixels;
    ASSERT_TRUE(ui::renderPicture(twoColourPicture(4, 1), kBack, pixels));
    EXPECT_EQ(pixels.width, 4);
    EXPECT_EQ(pixels.height, 1);
    // The byte order differs between the two sides: kRed is 0x0000FF as a COLORREF, but the
    // rendered pixel holds red in the high colour byte. The mask drops the top byte, whose content
    // is not checked.
    EXPECT_EQ(pixels.bgrx[0] & 0xFFFFFF, 0xFF0000u);  // red as 0x00RRGGBB
    EXPECT_EQ(pixels.bgrx[3] & 0xFFFFFF, 0x00FF00u);
    EXPECT_FALSE(ui::renderPicture(nullptr, kBack, pixels));
    // A description with no type or bitmap filled in still yields a picture object, but an empty
    // one. It must behave like no picture: rendering reports false and the box shows its back
    // colour.
    gdi::PICTDESC none;
    gdi::PicturePtr empty;
    ASSERT_EQ(gdi::OleCreatePictureIndirect(&none, true, &empty), gdi::S_OK);
    EXPECT_FALSE(ui::renderPicture(empty, kBack, pixels));
    box.setPicture(empty);  // nothing to draw: the back colour
    EXPECT_EQ(at(0, 0), kBack);
}

// ---- mouse, drag and drop ----

struct MouseForm : Forms {
    EventForm form{app};
    ui::Control& frame = form.put(ControlKind::GroupBox, "Frame1", {0, 9480, 15015, 2055});
    ui::PictureBox& picture = form.put<ui::PictureBox>(ControlKind::PictureBox, "Picture2", {1680, 600, 12015, 8775});
    ui::PictureBox& inFrame = form.put<ui::PictureBox>(ControlKind::PictureBox, "preview", {60, 60, 1215, 975}, 0, &frame);
    void SetUp() override {
        Forms::SetUp();
        // Handlers are attached before the form starts. MouseUp is recorded for the three controls
        // but not for the form itself, so a release on the form would leave no entry.
        for (const char* name : {"Frame1", "Picture2", "preview"})
            for (EventKind k : {EventKind::MouseDown, EventKind::MouseMove, EventKind::MouseUp, EventKind::DragDrop})
                form.record(name, k);
        for (EventKind k : {EventKind::MouseDown, EventKind::MouseMove, EventKind::DragDrop}) form.recordWindow(k);
        form.start();
    }
};

TEST_F(MouseForm, MouseEventsCarryPositionButtonAndShift) {
    EXPECT_TRUE(d.mouseDown(form, "Picture2", 150, 300, 1, 2));
    EXPECT_TRUE(d.mouseMove(form, "Frame1", 45, 15));
    EXPECT_TRUE(d.mouseUp(form, "Picture2", 150, 300, 2));
    // An empty control name aims the event at the form itself. Button and shift default to 0 in
    // the calls that leave them out.
    EXPECT_TRUE(d.mouseMove(form, "", 7000, 900, 0, 1));
    EXPECT_EQ(form.events, (std::vector<std::string>{"Picture2:MouseDown 150,300 b1 s2", "Frame1:MouseMove 45,15 b0 s0",
                                                     "Picture2:MouseUp 150,300 b2 s0", "Form:MouseMove 7000,900 b0 s1"}));
    frame.setVisible(false);  // the frame's controls go with it
    // "preview" was not hidden itself. It is refused because its container is.
    EXPECT_FALSE(d.mouseDown(form, "preview", 1, 1));
    EXPECT_FALSE(d.mouseMove(form, "Frame1", 1, 1));
    EXPECT_EQ(form.events.size(), 4u);
}

TEST_F(MouseForm, DropsReachTheTargetOrTheFormWithTheSource) {
    // The target comes first and the dragged control second. The first attempt fails because
    // Picture2 has not yet been given drag mode 1.
    EXPECT_FALSE(d.dragDrop(form, "Frame1", "Picture2", 500, 0));  // drag mode 0: the user cannot drag it
    picture.setDragMode(1);
    frame.setDragMode(1);
    EXPECT_TRUE(d.dragDrop(form, "Frame1", "Picture2", 500, 0));
    EXPECT_TRUE(d.dragDrop(form, "", "Frame1", 120, 9000));
    EXPECT_TRUE(d.dragDrop(form, "Picture2", "Picture2", 10, 20));  // dropped where it was
    EXPECT_EQ(form.events, (std::vector<std::string>{"Frame1:DragDrop Picture2 500,0", "Form:DragDrop Frame1 120,9000",
                                                     "Picture2:DragDrop Picture2 10,20"}));
    frame.setEnabled(false);
    // Picture2 is still enabled and draggable, so the refusal here is due to the target alone. In
    // the next line the same frame is the dragged control and the form is the target.
    EXPECT_FALSE(d.dragDrop(form, "Frame1", "Picture2", 1, 1));  // a disabled target
    EXPECT_FALSE(d.dragDrop(form, "", "Frame1", 1, 1));          // a disabled source
    EXPECT_EQ(form.events.size(), 3u);
}

// ---- pointers, focus, pause ----

TEST_F(Forms, MousePointersReachTheBackendOnlyWhenTheyChange) {
    EventForm form(app);
    form.start();
    // Showing the form may already have been recorded as window changes, so the list is emptied
    // before the pointer is set.
    backend.windowChanges.clear();
    form.setMousePointer(ui::pointer::Hourglass);
    form.setMousePointer(ui::pointer::Hourglass);
    EXPECT_EQ(form.mousePointer(), 11);
    // Counts only the Pointer entries, because the backend records other kinds of window change in
    // the same list.
    EXPECT_EQ(std::count(backend.windowChanges.begin(), backend.windowChanges.end(), ui::WindowChange::Pointer), 1);
    app.setScreenPointer(11);
    app.setScreenPointer(11);
    app.setScreenPointer(0);
    // Three calls give two entries. The repeated 11 is swallowed, and going back to 0 is a change
    // of its own.
    EXPECT_EQ(backend.screenPointers, (std::vector<int>{11, 0}));
    form.maximize();
    EXPECT_EQ(form.showState(), ui::ShowState::Maximized);
}

TEST_F(Forms, TheFormGetsTheFocusOnlyWhenNoControlCanTakeIt) {
    EventForm form(app);
    auto& label = form.put(ControlKind::Label, "Label14");
    auto& list = form.put<ui::ListBox>(ControlKind::ListBox, "List1", {0, 0, 1500, 1500}, ui::style::Hidden);
    form.put(ControlKind::Timer, "Timer1");
    form.record("List1", EventKind::GotFocus);
    form.recordWindow(EventKind::GotFocus);
    form.start();
    // None of the three controls can take the focus at this point, so the form receives the event
    // itself.
    EXPECT_TRUE(d.focusWindow(form));  // a label and a hidden list: the form takes it
    EXPECT_EQ(form.events, (std::vector<std::string>{"Form:GotFocus"}));
    list.setVisible(true);
    EXPECT_TRUE(d.focusWindow(form));
    EXPECT_EQ(form.focus(), &list);
    EXPECT_TRUE(d.focusWindow(form));  // it keeps the focus: nothing fires
    EXPECT_EQ(form.events, (std::vector<std::string>{"Form:GotFocus", "List1:GotFocus"}));
    EXPECT_FALSE(label.canFocus());
    // A disabled form refuses the focus although its list could still take it.
    form.enable(false);
    EXPECT_FALSE(d.focusWindow(form));
}

TEST_F(Forms, APauseOnTheVirtualClockMovesTimeWithoutFiringTimers) {
    EventForm form(app);
    auto& timer = form.put<ui::TimerControl>(ControlKind::Timer, "Timer2");
    form.record("Timer2", EventKind::Timer);
    form.start();
    timer.setInterval(500);
    // The two pauses add up to exactly the 500 of the interval, so the timer is due but not yet
    // late. Time has moved, yet no handler may run inside sleep.
    app.sleep(499);
    app.sleep(1);
    EXPECT_EQ(app.now(), 500);
    EXPECT_TRUE(form.events.empty());
    app.pump();  // due now: it fires at the next pump
    EXPECT_EQ(form.events, (std::vector<std::string>{"Timer2:Timer"}));
    // A negative pause is ignored, so the clock never runs backwards.
    app.sleep(-5);
    EXPECT_EQ(app.now(), 500);
}

// ---- keys ----

TEST_F(Forms, LeftAndRightStepAFocusedSingleSelectionListBox) {
    EventForm form(app);
    auto& list = form.put<ui::ListBox>(ControlKind::ListBox, "List1", {0, 0, 1500, 255}, ui::style::Sorted);
    auto& multi = form.put<ui::ListBox>(ControlKind::ListBox, "List2", {0, 0, 1500, 255},
                                        ui::style::Sorted | ui::style::MultiSelect);
    form.record("List1", EventKind::Click);
    form.record("List2", EventKind::Click);
    form.start();
    for (const char* n : {"b.gif", "A.jpg", "c.JPEG"}) {
        list.addString(n);
        multi.addString(n);
    }
    list.setCurSel(0);
    list.setFocus();
    // Selecting the first row by program fires Click in a form, and that event must not count
    // among the steps below.
    form.events.clear();
    struct Step {
        int key;
        int selected;
    };
    // From row 0 the eight keys lead to 1, 2, 2, 1, 2, 1, 0 and 0. The third and the last press
    // meet an end of the list: the key is still handled, but the selection neither moves nor wraps
    // and no Click runs, which leaves six events.
    for (Step s : {Step{ui::KeyRight, 1}, Step{ui::KeyRight, 2}, Step{ui::KeyRight, 2}, Step{ui::KeyLeft, 1},
                   Step{ui::KeyDown, 2}, Step{ui::KeyLeft, 1}, Step{ui::KeyLeft, 0}, Step{ui::KeyLeft, 0}}) {
        EXPECT_TRUE(d.key(form, s.key));
        EXPECT_EQ(list.getCurSel(), s.selected);
    }
    EXPECT_EQ(form.events.size(), 6u);  // one Click per step that moved
    // a multiple-selection list keeps its selection on Left and Right
    multi.setSel(0, true);
    multi.setSel(2, true);
    multi.setFocus();
    // The calls to setSel may have fired events of their own, so the record is emptied before the
    // key is sent.
    form.events.clear();
    d.key(form, ui::KeyRight);
    EXPECT_EQ(multi.selectedIndexes(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(form.events.empty());
}

TEST_F(Forms, TheKeyObserverSeesPressesAndReleases) {
    std::vector<std::pair<int, bool>> seen;
    app.setKeyObserver([&](int vk, bool down) { seen.emplace_back(vk, down); });
    EventForm form(app);
    form.start();
    // Shift is held down around the Tab key. The call to key produces both a press and a release,
    // so the observer must see Shift down, Tab down, Tab up, Shift up, in that order.
    d.keyDown(ui::KeyShift);
    d.key(form, ui::KeyTab);
    d.keyUp(ui::KeyShift);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{16, true}, {9, true}, {9, false}, {16, false}}));
    // an observer's exception goes to the hook like a handler's
    std::vector<std::string> caught;
    app.setExceptionHook([&](std::exception_ptr e) { caught.push_back(ui::describe(e)); });
    app.setKeyObserver([](int, bool) { throw ui::RuntimeError(5, "Invalid procedure call or argument"); });
    // Sends only a press and no release, so the throwing observer runs once and the hook collects
    // exactly one message. The exception does not reach this call.
    d.keyDown(form, 'A');
    EXPECT_EQ(caught, (std::vector<std::string>{"Invalid procedure call or argument"}));
}

}  // namespace
