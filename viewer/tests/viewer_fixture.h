// Test support for the viewer: a fresh scratch world (from the album's test support) with a
// headless application, the viewer started in it, stub outside programs and readers of its
// controls.
#pragma once

#include "picture_test_support.h"

#include "ViewerForm.h"
#include "ui/headless.h"

#include <memory>
#include <string>
#include <vector>

namespace pavolin::testing {

using lumeret::testing::Kind;

class ViewerTest : public lumeret::testing::World {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the viewer and runs its start-up (Form_Load).
    ViewerForm& start();

    ui::Control& c(const std::string& name, int index = -1);
    ui::ListBox& list();
    std::vector<std::string> entries();
    std::string text(const std::string& name) { return c(name).text(); }
    bool slotShown(int k) { return c("preview", k).visible(); }
    std::string tip(int k) { return c("preview", k).tooltip(); }
    int shownSlots();
    // The pixel size of a picture box's picture (0 x 0 when it has none).
    ui::Size pictureSize(const std::string& name, int index = -1);
    // Selects a List1 entry in code, as the stepping procedures do (runs List1_Click).
    void selectEntry(int i);

    // Names p00.jpg, p01.jpg, ... of n pictures.
    static std::vector<std::string> names(int n) { return lumeret::testing::pictureNames(n); }
    // An executable sh script `name` in the program folder running `body`.
    void stub(const std::string& name, const std::string& body);
    // A stub that records each start as a line "cwd=FOLDER args=ARGUMENTS" in `log`, then runs `then`.
    void recordingStub(const std::string& name, const std::string& log, const std::string& then = "");
    // The lines of a file, without their line ends (sorted: of starts running side by side).
    static std::vector<std::string> lines(const std::string& path, bool sorted = false);

    std::unique_ptr<ui::Headless> h;
    std::unique_ptr<ViewerForm> form;
};

}  // namespace pavolin::testing
