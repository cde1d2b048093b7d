// The loop: timers on the virtual clock, pumping from inside handlers, nested modal loops,
// ending a modal from a nested pump, quitting, the exception hook and scripted runs.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sample_dialog.h"
#include "ui/gtest_support.h"
#include "ui/headless.h"

namespace {

using ui::EventKind;

// These tests run an application without a screen, on a clock that moves when a test advances it.
// A test usually queues script steps on the driver before calling doModal(). The running modal
// loop takes them in order, so a step that opens a second window leaves the next step to that
// window's loop. Steps and pump hooks run inside the loops, which lets a test act while a handler
// is still on the stack. Problems the framework reports are gathered in failures, which many tests
// expect to be empty at the end.
struct Loop : ::testing::Test {
    ui::Headless h;
    std::vector<std::string> failures;
    void SetUp() override {
        h.app.setFailureHook([this](const std::string& what) { failures.push_back(what); });
    }
    ui::Driver& d() { return h.driver; }
};

ui::DialogTemplate simpleTemplate(int id, const char* caption) {
    ui::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = 200;
    t.cy = 100;
    t.controls = {{ui::IDOK, ui::ControlKind::Button, "OK", {10, 70, 50, 14}, ui::style::DefaultButton},
                  {ui::IDCANCEL, ui::ControlKind::Button, "Cancel", {70, 70, 50, 14}, 0},
                  {100, ui::ControlKind::Button, "Run", {130, 70, 50, 14}, 0}};
    return t;
}

// A window that records its timer ticks.
struct Ticker : ui::Window {
    explicit Ticker(ui::Application& app) : ui::Window(app, ui::Flavour::Dialog) {
        create();
        show();
    }
    // Each entry pairs the timer id with the clock time at delivery, so a test can check order and
    // due time together.
    std::vector<std::pair<int, std::int64_t>> ticks;
    void onTimer(int id) override { ticks.emplace_back(id, app().now()); }
};

TEST_F(Loop, AdvanceFiresDueTimersInTimeOrder) {
    Ticker w(h.app);
    w.setTimer(1, 200);
    w.setTimer(2, 300);
    d().advance(650);
    using P = std::pair<int, std::int64_t>;
    // At 600 both timers are due and timer 1 is reported first. The next due times, 800 and 900,
    // lie beyond 650.
    EXPECT_EQ(w.ticks, (std::vector<P>{{1, 200}, {2, 300}, {1, 400}, {1, 600}, {2, 600}}));
    w.killTimer(1);
    w.ticks.clear();
    // The clock goes from 650 to 950. Timer 2 keeps its rhythm from 600 and ticks at 900, while
    // the killed timer 1 would have ticked at 800.
    d().advance(300);
    EXPECT_EQ(w.ticks, (std::vector<P>{{2, 900}}));
    EXPECT_EQ(h.app.now(), 950);
}

TEST_F(Loop, TimersStopWithTheirWindowAndRestartWhenSetAgain) {
    auto w = std::make_unique<Ticker>(h.app);
    w->setTimer(1, 100);
    d().advance(50);
    w->setTimer(1, 100);  // restarts: due at 150
    // This takes the clock to 149, one short of the new due time. Without the restart the timer
    // would have fired at 100.
    d().advance(99);
    EXPECT_TRUE(w->ticks.empty());
    d().advance(1);
    EXPECT_EQ(w->ticks.size(), 1u);
    w->destroy();
    EXPECT_EQ(h.app.timerCount(), 0);
    w.reset();
    // The Ticker object is gone by now, so running over several former periods checks that nothing
    // is still delivered to it.
    d().advance(1000);
}

TEST_F(Loop, TimerControlsOfFormsRunTheirTimerEvent) {
    ui::Form f(h.app, "Lumeret", {3000, 3000});
    auto& t = f.add<ui::TimerControl>(ui::ControlKind::Timer, "Timer1", -1, {});
    t.setInterval(3000);
    int ticks = 0;
    f.on("Timer1", EventKind::Timer, [&] { ++ticks; });
    d().advance(5000);
    EXPECT_EQ(ticks, 0);  // not loaded yet
    f.load();
    // Loading happened at 5000, and the next 6000 ms hold two full intervals of 3000.
    d().advance(6000);
    EXPECT_EQ(ticks, 2);
    t.setTimerEnabled(false);
    d().advance(6000);
    EXPECT_EQ(ticks, 2);
}

// The list window starts loading on its first 200 ms tick, pumps after every record, and
// ignores later ticks that come in through its own pumps.
TEST_F(Loop, LoaderStartsOnFirstTickAndLaterTicksFromItsPumpsAreIgnored) {
    sample::Table table = sample::makeTable(50);
    sample::ListDlg dlg(h.app, table);
    // The loader pumps once per record, so this makes its 200 ms timer come due again and again
    // while load() is still on the stack. The started_ flag in ListDlg must drop those ticks, or
    // load() would enter itself.
    d().eachPump([&](std::int64_t) { d().advance(200); });  // time passes at every pump
    d().thenModal([&](ui::Window& w) {
        EXPECT_EQ(w.caption(), "records");
        // The first tick runs the whole load inside this call, so all 50 records are in the grid
        // when it returns.
        d().advance(200);
        EXPECT_EQ(dlg.loaded(), 50);
        EXPECT_EQ(w.caption(), "records");
        // Row 0 holds the headings and column 0 the row numbers, so record 50 is in row 50 and its
        // Name in column 2.
        EXPECT_EQ(d().cell(w, sample::IDC_FIELDS, 50, 2), "Item 50");
        d().key(w, ui::KeyEscape);
    });
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    EXPECT_TRUE(failures.empty());
}

// Closing the window from inside the loader's pump stops it after the current record.
TEST_F(Loop, ClosingFromANestedPumpEndsTheLoadAndTheModalWhenControlReturns) {
    sample::Table table = sample::makeTable(1000);
    sample::ListDlg dlg(h.app, table);
    std::string captionWhileLoading;
    d().thenModal([&](ui::Window& w) {
        // The hook is set before the clock moves, because the load and all its pumps happen inside
        // the advance below.
        d().atPump(5, [&] {
            captionWhileLoading = w.caption();
            EXPECT_TRUE(d().close(w));
            EXPECT_TRUE(w.modalEnded());  // ended, but the loader still runs until it returns
            EXPECT_NE(h.app.topModal(), nullptr);
        });
        d().advance(200);
    });
    dlg.doModal();
    EXPECT_EQ(captionWhileLoading, "records [ is loading....]");
    // The loader counts a record before it pumps and looks at its stop flag afterwards, so closing
    // at pump 5 leaves exactly 5.
    EXPECT_EQ(dlg.loaded(), 5);
    EXPECT_EQ(h.app.topModal(), nullptr);
    EXPECT_FALSE(dlg.isCreated());
    EXPECT_EQ(h.app.timerCount(), 0);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Loop, ModalDisablesItsOwnerAndNestedModalsUnwindInOrder) {
    sample::MainDlg main(h.app, sample::makeTable(3));
    std::vector<std::string> order;
    // The first step belongs to the main dialog. Its click does not return until the list window
    // has closed, so the second step runs in the middle of it.
    d().thenModal([&](ui::Window& w) {
        EXPECT_EQ(&w, &main);
        EXPECT_TRUE(d().click(w, sample::IDC_LIST));  // opens the list window, runs nested
        order.push_back("list closed");
        d().key(w, ui::KeyEscape);
    });
    d().thenModal([&](ui::Window& list) {
        EXPECT_EQ(list.parent(), &main);
        EXPECT_FALSE(main.isEnabled());
        EXPECT_FALSE(d().click(main, sample::IDC_NEXT));  // the owner takes no input
        // This only records a result. The outer loop cannot act on it while the inner one is above
        // it on the stack, so the Esc sent later still replaces IDOK with IDCANCEL.
        main.endModal(ui::IDOK);  // ending the outer modal from the inner one
        order.push_back("outer ended");
        d().advance(200);
        EXPECT_TRUE(d().close(list));
    });
    int result = main.doModal();
    EXPECT_EQ(order, (std::vector<std::string>{"outer ended", "list closed"}));
    EXPECT_EQ(result, ui::IDCANCEL);  // Esc came last, before the outer loop looked again
    EXPECT_EQ(main.lastListLoaded(), 3);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(failures.empty());
}

TEST_F(Loop, AModalLeftOpenWhenTheScriptRunsOutFailsAndEnds) {
    ui::Dialog dlg(h.app, simpleTemplate(1, "Waiting"));
    // No step is queued, so nothing could ever close the dialog. The loop reports a failure that
    // names the caption and ends with IDCANCEL instead of hanging.
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Waiting"), std::string::npos);
}

TEST_F(Loop, EndingInInitDialogNeverShowsTheDialog) {
    struct Quick : ui::Dialog {
        using ui::Dialog::Dialog;
        bool shown = false;
        bool onInitDialog() override {
            endDialog(ui::IDNO);
            return true;
        }
    } dlg(h.app, simpleTemplate(2, "Quick"));
    // No script step is queued here either, so a loop that really started waiting would add a
    // failure. The empty list below shows that it did not.
    EXPECT_EQ(dlg.doModal(), ui::IDNO);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Loop, PumpForOneWindowLeavesOtherWindowsMessagesQueued) {
    Ticker a(h.app), b(h.app);
    int ranA = 0, ranB = 0;
    h.app.post(a, [&] { ++ranA; });
    h.app.post(b, [&] { ++ranB; });
    // Pumping for one window returns the number of messages handled for it, and the message for b
    // waits for the unrestricted pump below.
    EXPECT_EQ(h.app.pump(&a), 1);
    EXPECT_EQ(ranA, 1);
    EXPECT_EQ(ranB, 0);
    EXPECT_EQ(h.app.pump(), 1);
    EXPECT_EQ(ranB, 1);
    // messages for a destroyed window are dropped
    h.app.post(b, [&] { ++ranB; });
    // The message was queued while b still existed. Destroying the window before the pump is what
    // discards it, so ranB stays at 1.
    b.destroy();
    h.app.pump();
    EXPECT_EQ(ranB, 1);
}

TEST_F(Loop, AHandlersExceptionGoesToTheHookAndTheProgramGoesOn) {
    std::vector<std::string> shown;
    h.app.setExceptionHook([&](std::exception_ptr e) { shown.push_back(ui::describe(e)); });
    struct Thrower : ui::Dialog {
        Thrower(ui::Application& app) : ui::Dialog(app, simpleTemplate(3, "Thrower")) {
            on(100, EventKind::Click, [this] {
                ++runs;
                throw std::runtime_error("disk full");
            });
        }
        int runs = 0;
    } dlg(h.app);
    d().thenModal([&](ui::Window& w) {
        // The click counts as delivered even though its handler threw, because the exception is
        // caught at dispatch and handed to the hook.
        EXPECT_TRUE(d().click(w, 100));
        EXPECT_TRUE(d().click(w, 100));  // still answering
        d().click(w, ui::IDOK);
    });
    EXPECT_EQ(dlg.doModal(), ui::IDOK);
    EXPECT_EQ(dlg.runs, 2);
    EXPECT_EQ(shown, (std::vector<std::string>{"disk full", "disk full"}));
}

TEST_F(Loop, WithoutAHookAHandlersExceptionPropagatesAndTheModalStateIsRestored) {
    sample::MainDlg main(h.app, sample::makeTable(2));
    // The main window is up first so that there is another window whose enabled state must be
    // intact after the failed modal.
    main.create();
    main.show();
    struct Thrower : ui::Dialog {
        using ui::Dialog::Dialog;
        bool onInitDialog() override { throw std::runtime_error("bad file"); }
    } dlg(h.app, simpleTemplate(4, "Thrower"));
    // With no hook set, the exception leaves through doModal() to its caller. The checks below
    // make sure the modal stack, the other window and the dialog's own window were put back on the
    // way out.
    EXPECT_THROW(dlg.doModal(), std::runtime_error);
    EXPECT_EQ(h.app.topModal(), nullptr);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_FALSE(dlg.isCreated());
}

TEST_F(Loop, QuitFromANestedPumpEndsEveryLoopAndStopsDispatch) {
    sample::Table table = sample::makeTable(100);
    sample::MainDlg main(h.app, table);
    int laterClicks = 0;
    d().thenModal([&](ui::Window& w) {
        w.on(sample::IDC_FIRST, EventKind::Click, [&] { ++laterClicks; });
        d().click(w, sample::IDC_LIST);
    });
    d().thenModal([&](ui::Window&) {
        // The quit arrives at the third pump of the load. ListDlg::load() looks only at its own
        // stop flag, so it still reaches 100 before either loop gets control back.
        d().atPump(3, [&] { h.app.quit(0); });
        d().advance(200);
    });
    main.doModal();
    EXPECT_TRUE(h.app.quitting());
    EXPECT_EQ(main.lastListLoaded(), 100);  // the loader runs to its own end; the loops stop after it
    // After quitting the driver's click is refused, so the handler added above never counts.
    EXPECT_FALSE(d().click(main, sample::IDC_FIRST));
    EXPECT_EQ(laterClicks, 0);
    EXPECT_TRUE(failures.empty());
}

}  // namespace

namespace {

TEST_F(Loop, SingleShotsRunOnceFromTheLoopAndCanEndAModal) {
    ui::Dialog dlg(h.app, simpleTemplate(5, "Shot"));
    int runs = 0;
    h.app.singleShot(300, [&] {
        ++runs;
        dlg.endDialog(ui::IDRETRY);
    });
    // The first step stops at 299, one short of the shot. The second reaches 300, where the shot
    // ends the modal with IDRETRY.
    d().then([&] { d().advance(299); }).then([&] { d().advance(1); });
    EXPECT_EQ(dlg.doModal(), ui::IDRETRY);
    d().advance(1000);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(h.app.timerCount(), 0);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Loop, AControlsScreenRectFollowsTheWindowOrigin) {
    sample::MainDlg dlg(h.app, sample::makeTable(1));
    dlg.create();
    const ui::Control& grid = d().control(dlg, sample::IDC_FIELDS);
    ui::Rect s = grid.screenRect();
    // Converting the screen corner back to client coordinates must give the control's own
    // position, whatever the window's origin is.
    EXPECT_EQ(dlg.screenToClient(ui::Point{s.x, s.y}), (ui::Point{grid.rect().x, grid.rect().y}));
    // place another window's top-left at the grid's bottom-left, keeping its size
    ui::Dialog other(h.app, simpleTemplate(6, "Field"));
    other.create();
    ui::Rect wr = other.windowRect();
    other.setWindowRect({s.x, s.bottom(), wr.w, wr.h});
    EXPECT_EQ(other.windowRect(), (ui::Rect{s.x, s.bottom(), wr.w, wr.h}));
}

}  // namespace

#ifdef KELD_UI_TEST_FILE_EXCEPTION
#include "core/File.h"

namespace {

// A write failure of the file layer inside a command: the hook shows the text, the dialog
// stays and answers the next command.
TEST_F(Loop, TheFileLayersExceptionIsCaughtAtDispatch) {
    sample::MainDlg main(h.app, sample::makeTable(2));
    h.app.setExceptionHook([&](std::exception_ptr e) {
        h.app.prompts().messageBox(h.app.activeWindow(), ui::describe(e), "", ui::Buttons::OK, ui::Icon::None);
    });
    int writes = 0;
    main.on(sample::IDC_ADD, EventKind::Click, [&] {
        ++writes;
        throw CFileException(CFileException::diskFull, 28, "/data/orders.tvx", "disk full");
    });
    // The answer is queued for the message box that the hook opens. Without it the prompt would
    // report a failure.
    h.prompts.answer(ui::IDOK);
    d().thenModal([&](ui::Window& w) {
        EXPECT_TRUE(d().click(w, sample::IDC_ADD));
        EXPECT_TRUE(d().click(w, sample::IDC_NEXT));
        // Next goes from record 0 to 1. Had the dialog's own onAdd() run as well, it would have
        // appended a third record and current() would be 2.
        EXPECT_EQ(main.current(), 1);
        d().key(w, ui::KeyEscape);
    });
    EXPECT_EQ(main.doModal(), ui::IDCANCEL);
    EXPECT_EQ(writes, 1);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix and allows more text after it.
    EXPECT_EQ(h.prompts.last().text.rfind("disk full", 0), 0u);  // the exception's own text
    EXPECT_TRUE(failures.empty());
}

}  // namespace
#endif
