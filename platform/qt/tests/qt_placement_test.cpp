// Where windows go on the screen, under the offscreen platform (its windows get a 2-pixel frame
// and it maximizes them to the screen's free area, as a window manager does): the model has the
// place the screen gives a maximized window by the time the program reads it, its window
// rectangle is the frame on the screen, and no window is larger than the work area.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "qt_fixture.h"
#include "sample_dialog.h"
#include "ui/ui.h"

namespace {

using qttest::QtFixture;

QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

QRect pixels(const ui::Rect& twips) {
    return QRect(twips.x / ui::kTwipsPerPixel, twips.y / ui::kTwipsPerPixel, twips.w / ui::kTwipsPerPixel,
                 twips.h / ui::kTwipsPerPixel);
}

// A form that keeps the client size of each of its Form_Resize runs.
struct SizedForm : ui::Form {
    SizedForm(ui::Application& app, ui::Size client) : ui::Form(app, "Lumeret", client) {}
    void onResize() override { sizes.push_back(clientSize()); }
    std::vector<ui::Size> sizes;
};

struct QtPlacement : QtFixture {
    // What the model says of the window is what the screen shows.
    void expectModelMatchesScreen(const SizedForm& form) {
        QWidget* top = topWidget(form);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(pixels(form.windowRect()), top->frameGeometry());
        EXPECT_EQ(form.clientSize(), (ui::Size{top->width() * ui::kTwipsPerPixel, top->height() * ui::kTwipsPerPixel}));
    }
    void expectResizedTo(const SizedForm& form) {
        ASSERT_FALSE(form.sizes.empty());
        EXPECT_EQ(form.sizes.back(), form.clientSize()) << "Form_Resize did not see the size";
    }
};

TEST_F(QtPlacement, AFormMaximizedBeforeItShowsHasTheWorkAreaAtOnceAndOpensOnIt) {
    SizedForm form(app(), {15240, 11010});
    form.load();
    form.setWindowRect({0, 0, 2415, 2415});
    form.maximize();
    EXPECT_EQ(pixels(form.windowRect()).size(), workArea().size()) << "while hidden";
    form.show();
    EXPECT_EQ(pixels(form.windowRect()), workArea());
    expectModelMatchesScreen(form);
    expectResizedTo(form);
    EXPECT_LT(form.clientSize().cy, workArea().height() * ui::kTwipsPerPixel) << "the frame is outside the client";
    form.unload();
}

TEST_F(QtPlacement, AShownFormMaximizedHasTheScreensSizeWhenTheCallReturns) {
    SizedForm form(app(), {3000, 3000});
    form.load();
    form.show();
    form.maximize();
    EXPECT_EQ(pixels(form.windowRect()), workArea());
    expectModelMatchesScreen(form);
    expectResizedTo(form);
    form.unload();
}

TEST_F(QtPlacement, NoWindowIsPlacedOrSizedLargerThanTheWorkArea) {
    const QRect area = workArea();
    SizedForm form(app(), {(area.width() + 300) * ui::kTwipsPerPixel, (area.height() + 200) * ui::kTwipsPerPixel});
    form.load();
    form.show();
    EXPECT_TRUE(area.contains(pixels(form.windowRect()))) << "too large";
    expectModelMatchesScreen(form);
    form.setWindowRect({(area.right() - 50) * ui::kTwipsPerPixel, -3000, 3000, 3000});
    EXPECT_TRUE(area.contains(pixels(form.windowRect()))) << "off the screen's edge";
    EXPECT_EQ(pixels(form.windowRect()).size(), QSize(200, 200));
    EXPECT_TRUE(area.contains(topWidget(form)->frameGeometry()));
    form.unload();
}

// A dialog's window rectangle is its frame on the screen; the menu bar lies outside its client area.
TEST_F(QtPlacement, ADialogsWindowRectangleIsItsFrameWithTheMenuBarOutsideTheClientArea) {
    sample::MainDlg dlg(app(), sample::makeTable(3));
    dlg.createModeless();
    QWidget* top = topWidget(dlg);
    ASSERT_NE(top, nullptr);
    const ui::Rect outer = dlg.windowRect();
    EXPECT_EQ(QRect(outer.x, outer.y, outer.w, outer.h), top->frameGeometry());
    const ui::Margins frame = dlg.frameMargins();
    EXPECT_GT(frame.top, top->windowHandle()->frameMargins().top()) << "no menu bar in the nonclient area";
    EXPECT_EQ(dlg.clientOrigin().y, top->geometry().y() + frame.top - top->windowHandle()->frameMargins().top());
    dlg.destroy();
}

}  // namespace
