// Windows: dialog templates, keys, commands, menus, geometry and forms.
#include <gtest/gtest.h>

#include "sample_dialog.h"
#include "ui/gtest_support.h"
#include "ui/headless.h"
#include "ui/input.h"

namespace {

using ui::EventKind;

// Drives sample dialogs and small local windows through a headless application and checks what
// they did. Modal tests queue their steps with thenModal before calling doModal, because doModal
// returns only once the dialog has ended; the steps act on the open window and have to end it.
// Form tests call load, which returns, and then act on the form directly. Handlers in the window
// classes leave counts, sizes and indexes behind, and the expectations read those.
struct Windows : ::testing::Test {
    ui::Headless h;
    void SetUp() override { ui::reportFailuresToGTest(h.app); }
    ui::Driver& d() { return h.driver; }
};

TEST_F(Windows, DialogTemplatesAreLaidOutInDialogUnits) {
    sample::MainDlg dlg(h.app, sample::makeTable(3));
    dlg.create();
    // The expected rectangles use the units this dialog reports, so no pixel sizes are fixed here.
    ui::BaseUnits base = dlg.baseUnits();
    const ui::Control& grid = d().control(dlg, sample::IDC_FIELDS);
    EXPECT_EQ(grid.rect(), ui::dialogToPixels({8, 21, 173, 154}, base));
    EXPECT_EQ(dlg.clientSize().cx, ui::dialogToPixels({0, 0, 355, 217}, base).w);
    // Horizontal units are quarters of the base width, vertical ones eighths of the base height,
    // and halves round up: 10 * 6 / 4 = 15, 4 * 13 / 8 = 6.5 gives 7, 41 * 6 / 4 = 61.5 gives 62,
    // 14 * 13 / 8 = 22.75 gives 23.
    EXPECT_EQ(ui::dialogToPixels({10, 4, 41, 14}, ui::BaseUnits{6, 13}), (ui::Rect{15, 7, 62, 23}));
    EXPECT_EQ(dlg.caption(), "Keld Manager ");
    EXPECT_FALSE(d().control(dlg, sample::IDC_UNIQUE).enabled());
}

TEST_F(Windows, SampleMainDialogFillsGridsAndNavigates) {
    sample::MainDlg dlg(h.app, sample::makeTable(3));
    d().thenModal([&](ui::Window& w) {
        EXPECT_EQ(w.caption(), "Keld Manager - sample.tvx");
        EXPECT_EQ(d().text(w, sample::IDC_COUNT), "Count:3");
        EXPECT_EQ(d().cell(w, sample::IDC_FIELDS, 0, 1), "Content");
        EXPECT_EQ(d().cell(w, sample::IDC_FIELDS, 2, 1), "Item 1");
        EXPECT_EQ(w.get<ui::ComboBox>(sample::IDC_OPERATION).text(), "=");
        EXPECT_EQ(dlg.keyChanges(), 0);  // selecting in code sent nothing
        d().click(w, sample::IDC_LAST);
        EXPECT_EQ(d().cell(w, sample::IDC_FIELDS, 2, 1), "Item 3");
        d().click(w, sample::IDC_NEXT);  // past the end: stays
        // Positions count from 0, so 2 is the last of the three records.
        EXPECT_EQ(dlg.current(), 2);
        EXPECT_TRUE(d().select(w, sample::IDC_INDEX, 1));
        EXPECT_EQ(dlg.keyChanges(), 1);
        // Choosing another index also took the current record from 2 back to 0.
        EXPECT_EQ(dlg.current(), 0);
        EXPECT_FALSE(d().editCell(w, sample::IDC_FIELDS, 1, 0, "x"));  // read-only name cell
        EXPECT_TRUE(d().editCell(w, sample::IDC_FIELDS, 1, 1, "99"));
        d().click(w, sample::IDC_ADD);
        EXPECT_EQ(d().text(w, sample::IDC_COUNT), "Count:4");
        EXPECT_FALSE(d().click(w, sample::IDC_UNIQUE));  // disabled
        d().key(w, ui::KeyEnter);  // overridden onOK: stays open
        EXPECT_FALSE(w.modalEnded());
        d().key(w, ui::KeyEscape);
    });
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
}

TEST_F(Windows, MenuCommandsReachTheirHandlersAndDisabledItemsRefuse) {
    sample::MainDlg dlg(h.app, sample::makeTable(3));
    d().thenModal([&](ui::Window& w) {
        // The answer must be in place before the command runs, because the open handler gets its
        // path from the file prompt.
        d().prompts().answerFile("/tmp/x.tvx");
        EXPECT_TRUE(d().menu(w, sample::ID_FILE_OPEN));
        EXPECT_EQ(dlg.openedPath, "/tmp/x.tvx");
        w.menu().enable(sample::ID_FILE_OPEN, false);
        w.menuChanged();
        EXPECT_FALSE(d().menu(w, sample::ID_FILE_OPEN));
        EXPECT_FALSE(d().menu(w, 4242));
        EXPECT_TRUE(d().menu(w, sample::ID_FILE_EXIT));
    });
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
}

// Enter presses the default button (or sends IDOK); Esc and the close box send IDCANCEL.
TEST_F(Windows, EnterEscAndTheCloseBoxFollowTheDialogRules) {
    struct Dlg : ui::Dialog {
        Dlg(ui::Application& app, unsigned okStyle) : ui::Dialog(app, make(okStyle)) {
            // The handler only counts and never ends the dialog, so a pressed default button
            // leaves it open.
            on(7, EventKind::Click, [this] { ++sevens; });
        }
        // Static because the result is an argument of the base class constructor, which runs
        // before any member of Dlg exists.
        static ui::DialogTemplate make(unsigned okStyle) {
            ui::DialogTemplate t;
            t.caption = "keys";
            t.cx = 100;
            t.cy = 50;
            t.controls = {{7, ui::ControlKind::Button, "Seven", {5, 5, 40, 14}, okStyle},
                          {20, ui::ControlKind::Edit, "", {5, 25, 40, 12}, 0}};
            return t;
        }
        int sevens = 0;
    };
    // An expectedResult of 0 means that the input left the dialog open and the steps had to end it
    // themselves. The key is ignored when useCloseBox is set.
    struct Case {
        unsigned style;
        int key;
        bool useCloseBox;
        int expectedResult;
        int expectedSevens;
    } cases[] = {
        {ui::style::DefaultButton, ui::KeyEnter, false, 0, 1},  // default button pressed, stays open
        {0, ui::KeyEnter, false, ui::IDOK, 0},                  // no default button: IDOK
        {0, ui::KeyEscape, false, ui::IDCANCEL, 0},
        {0, 0, true, ui::IDCANCEL, 0},
    };
    for (const auto& c : cases) {
        Dlg dlg(h.app, c.style);
        d().thenModal([&](ui::Window& w) {
            // Focus sits on the edit, not on button 7, so a count in sevens shows that Enter
            // reached the default button from elsewhere.
            w.setFocus(w.find(20));
            if (c.useCloseBox)
                d().close(w);
            else
                d().key(w, c.key);
            // Without this, doModal would not return in the default button case. The guard keeps
            // the result of a dialog that has already ended, such as IDOK.
            if (!w.modalEnded()) w.endModal(0);
        });
        EXPECT_EQ(dlg.doModal(), c.expectedResult);
        EXPECT_EQ(dlg.sevens, c.expectedSevens);
    }
}

TEST_F(Windows, ResizingReportsTheClientSizeAndWindowRectMapsToClient) {
    struct Sized : ui::Dialog {
        Sized(ui::Application& app) : ui::Dialog(app, sample::ListDlg::makeTemplate()) {}
        ui::Size last{};
        void onSize(int, int cx, int cy) override {
            last = {cx, cy};
            ui::Control* grid = find(sample::IDC_FIELDS);
            // The size is recorded before this check, so a size report without a grid still
            // counts.
            if (!grid) return;
            // keep the top-left, move the bottom-right 12 pixels inside the window rectangle
            ui::Rect wr = windowRect();
            // The window's right edge lies one frame width beyond the client area, so for a client
            // width of 800 this gives 800 + frame - 12.
            ui::Point br = screenToClient(ui::Point{wr.right() - 12, wr.bottom() - 12});
            ui::Rect r = grid->rect();
            grid->move({r.x, r.y, br.x - r.x, br.y - r.y});
        }
    } dlg(h.app);
    d().thenModal([&](ui::Window& w) {
        // The driver's size is that of the client area: onSize must receive the same 800 x 600.
        EXPECT_TRUE(d().resize(w, {800, 600}));
        EXPECT_EQ(dlg.last, (ui::Size{800, 600}));
        ui::Rect g = w.find(sample::IDC_FIELDS)->rect();
        int frame = h.app.metrics().frameWidth();
        EXPECT_EQ(g.right(), 800 + frame - 12);
        EXPECT_EQ(g.bottom(), 600 + frame - 12);
        d().close(w);
    });
    dlg.doModal();
}

TEST_F(Windows, FixedSizeWindowsRefuseResizing) {
    sample::MainDlg dlg(h.app, sample::makeTable(1));
    d().thenModal([&](ui::Window& w) {
        EXPECT_FALSE(d().resize(w, {10, 10}));
        d().close(w);
    });
    dlg.doModal();
}

// A form with a control array: one handler serves every element; geometry is in twips.
TEST_F(Windows, FormsAddressControlArraysByNameAndIndex) {
    // Previews start hidden, and the handlers record which element or list row was clicked, so the
    // test can tell both apart.
    struct Album : ui::Form {
        explicit Album(ui::Application& app) : ui::Form(app, "Lumeret", {15240, 11010}) {
            // Two rows of eleven: element 13 lands in column 2 of row 1, at x = 2430 and y = 975.
            for (int i = 0; i < 22; ++i)
                add(ui::ControlKind::PictureBox, "preview", i, {1215 * (i % 11), 975 * (i / 11), 1215, 975}, "",
                    ui::style::Hidden);
            add<ui::ListBox>(ui::ControlKind::ListBox, "List1", -1, {0, 5880, 1575, 255}, "", ui::style::Sorted);
            on("preview", EventKind::Click, [this](ui::Event& e) { clicked.push_back(e.index); });
            on("List1", EventKind::Click, [this] { listClicks.push_back(get<ui::ListBox>("List1").getCurSel()); });
        }
        void onLoad() override {
            setWindowRect({0, 0, 2415, 2415});
            show();
            auto& list = get<ui::ListBox>("List1");
            for (const char* n : {"b.gif", "A.jpg"}) list.addString(n);
            // Unlike the key selection in the main dialog test, this one does call the handler,
            // which is why listClicks already holds 0 when load returns.
            list.setCurSel(0);  // runs List1_Click at once
            find("preview", 3)->setVisible(true);
        }
        std::vector<int> clicked;
        std::vector<int> listClicks;
    } form(h.app);
    form.load();
    EXPECT_EQ(form.listClicks, (std::vector<int>{0}));
    EXPECT_EQ(form.windowRect().w, 2415);
    // At 15 twips to a pixel, the window width of 2415 is 161 pixels.
    EXPECT_EQ(form.unitsPerPixel(), 15);
    EXPECT_EQ(form.arrayIndexes("preview").size(), 22u);
    EXPECT_FALSE(d().click(form, "preview", 2));  // hidden
    EXPECT_TRUE(d().click(form, "preview", 3));
    EXPECT_EQ(form.clicked, (std::vector<int>{3}));
    // The key is accepted although no control takes it; the list check below would show an extra
    // entry if it had moved the selection.
    EXPECT_TRUE(d().key(form, ui::KeyDown));  // no focus: nothing moves
    form.setFocus(form.find("List1"));
    EXPECT_TRUE(d().key(form, ui::KeyDown));
    EXPECT_EQ(form.listClicks, (std::vector<int>{0, 1}));
    // An existing control of another type is refused with the same exception as one that does not
    // exist.
    EXPECT_THROW(form.get<ui::ListBox>("preview", 1), ui::ControlLookupError);
    EXPECT_THROW(form.get<ui::Grid>(99), ui::ControlLookupError);
    d().close(form);
    EXPECT_FALSE(form.isCreated());
}

// Where the screen puts a form (pixels, frame included) becomes the model's geometry in twips;
// Form_Resize runs when the screen changed the client size on its own, not for a move.
TEST_F(Windows, TheScreensPlaceOfAWindowBecomesItsGeometry) {
    struct Sized : ui::Form {
        explicit Sized(ui::Application& app) : ui::Form(app, "Lumeret", {3000, 3000}) {}
        void onResize() override { sizes.push_back(clientSize()); }
        std::vector<ui::Size> sizes;
    } form(h.app);
    // Before the screen has reported a frame, the margins come from the application's metrics.
    const ui::Margins guessed = form.frameMargins();
    EXPECT_EQ(guessed.top, h.app.metrics().frameWidth() + h.app.metrics().captionHeight());
    form.load();
    form.show();
    // The rectangle is the outer one in pixels; the margins are left, top, right and bottom.
    EXPECT_TRUE(ui::input::placed(form, {100, 50, 400, 300}, {1, 20, 1, 5}));
    EXPECT_EQ(form.windowRect(), (ui::Rect{1500, 750, 6000, 4500}));
    // The origin is the outer corner plus the left and top margins: (100 + 1) * 15 = 1515 and (50
    // + 20) * 15 = 1050.
    EXPECT_EQ(form.clientOrigin(), (ui::Point{1515, 1050}));
    // Both margins of each direction come off: (400 - 2) * 15 = 5970 and (300 - 25) * 15 = 4125.
    EXPECT_EQ(form.clientSize(), (ui::Size{5970, 4125}));
    EXPECT_EQ(form.frameMargins(), (ui::Margins{1, 20, 1, 5}));
    // A single entry also shows that load and show did not run onResize.
    EXPECT_EQ(form.sizes, (std::vector<ui::Size>{{5970, 4125}}));
    EXPECT_TRUE(ui::input::placed(form, {0, 0, 400, 300}, {1, 20, 1, 5}));  // moved only
    EXPECT_EQ(form.sizes.size(), 1u);
    // the program's own geometry keeps the reported frame
    form.setWindowRect({0, 0, 3000, 3000});
    // In twips the reported frame takes (1 + 1) * 15 = 30 from the width and (20 + 5) * 15 = 375
    // from the height.
    EXPECT_EQ(form.clientSize(), (ui::Size{3000 - 30, 3000 - 375}));
}

}  // namespace
