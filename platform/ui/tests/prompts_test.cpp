// The prompts service: filters, default extensions, scripted answers and the transcript.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "ui/headless.h"

namespace {

using ui::FilterEntry;
using ui::PromptRecord;

// These tests check the helpers that parse file filters and complete file names, then the scripted
// prompts built for running without a user. A test queues answers first, and each prompt takes the
// next one, so the order of the queue must match the order of the prompts. Every prompt leaves a
// record in the transcript, which the tests compare with what was asked and answered. A missing or
// unsuitable answer goes to the failure hook, and the prompt still returns a fallback so that the
// caller can go on.
TEST(Filters, ParseTheProgramsFilterTexts) {
    struct Case {
        const char* filter;
        std::vector<FilterEntry> expected;
    } cases[] = {
        {"Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||",
         {{"Keld Files(*.tvx)", {"*.tvx"}}, {"All Files(*.*)", {"*.*"}}}},
        {"csv files(*.csv)|*.csv|Text Files(*.txt)|*.txt|All Files(*.*)|*.*||",
         {{"csv files(*.csv)", {"*.csv"}}, {"Text Files(*.txt)", {"*.txt"}}, {"All Files(*.*)", {"*.*"}}}},
        {"Pictures|*.jpg; *.jpeg;*.gif|", {{"Pictures", {"*.jpg", "*.jpeg", "*.gif"}}}},
        {"", {}},
        {"Dangling|", {}},
        {"No patterns||Real|*.x||", {}},
    };
    // Labels and pattern lists alternate between bars, and semicolons split the patterns, with
    // spaces around them removed. A label without patterns ends the parsing, so "No
    // patterns||Real|*.x||" gives nothing and Real is not reached.
    for (const auto& c : cases) EXPECT_EQ(ui::parseFilter(c.filter), c.expected) << c.filter;
}

TEST(Filters, DefaultExtensionIsAddedOnlyToNamesWithoutOne) {
    struct Case {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"/data/orders", ".tvx", "/data/orders.tvx"},
        {"/data/orders", "tvx", "/data/orders.tvx"},
        {"/data/orders.tvx", ".tvx", "/data/orders.tvx"},
        {"/data/orders.old", ".tvx", "/data/orders.old"},
        {"/da.ta/orders", ".csv", "/da.ta/orders.csv"},
        {"/data/orders", "", "/data/orders"},
        {"", ".tvx", ""},
        {"/data/", ".tvx", "/data/"},
    };
    // The leading dot of the extension is optional. Only a dot in the last path part counts as an
    // extension, so "/da.ta/orders" becomes "/da.ta/orders.csv". An empty path, an empty extension
    // and a path ending in a slash come back unchanged.
    for (const auto& c : cases) EXPECT_EQ(ui::applyDefaultExtension(c.path, c.ext), c.expected) << c.path;
}

// The framework's failure reports are collected here, so a test can both demand that there are
// none and count the ones it provokes.
struct Scripted : ::testing::Test {
    ui::Headless h;
    std::vector<std::string> failures;
    void SetUp() override { h.app.setFailureHook([this](const std::string& w) { failures.push_back(w); }); }
    ui::ScriptedPrompts& p() { return h.prompts; }
};

TEST_F(Scripted, MessageBoxesAreAnsweredAndRecorded) {
    // The answers are used in the order they are queued: No for the first box, OK for the second.
    p().answer(ui::IDNO);
    p().answer(ui::IDOK);
    int a = p().messageBox(nullptr, "This DB exist,if rebuild,all data will be lost! continue?", "", ui::Buttons::YesNo,
                           ui::Icon::Question);
    int b = p().messageBox(nullptr, "Plase input field name", "", ui::Buttons::OK, ui::Icon::None);
    EXPECT_EQ(a, ui::IDNO);
    EXPECT_EQ(b, ui::IDOK);
    // The size is asserted, not just expected, because the lines below index into the transcript.
    ASSERT_EQ(p().transcript().size(), 2u);
    const PromptRecord& first = p().transcript()[0];
    EXPECT_EQ(first.kind, PromptRecord::Message);
    EXPECT_EQ(first.caption, "");
    EXPECT_EQ(first.buttons, ui::Buttons::YesNo);
    EXPECT_EQ(first.icon, ui::Icon::Question);
    EXPECT_EQ(first.result, ui::IDNO);
    EXPECT_EQ(p().last().text, "Plase input field name");
    EXPECT_TRUE(failures.empty());
}

TEST_F(Scripted, APromptWithNoAnswerOrAWrongAnswerFails) {
    // Nothing is queued, so the prompt reports a failure that contains its text and falls back to
    // No.
    EXPECT_EQ(p().messageBox(nullptr, "left open", "", ui::Buttons::YesNo, ui::Icon::Question), ui::IDNO);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("left open"), std::string::npos);
    // Yes is not a button of an OK box. The answer is rejected with a second failure and the box
    // returns OK.
    p().answer(ui::IDYES);
    EXPECT_EQ(p().messageBox(nullptr, "only OK", "", ui::Buttons::OK, ui::Icon::None), ui::IDOK);
    EXPECT_EQ(failures.size(), 2u);
    // Cancelling suits a box with a Cancel button, so the failure count stays at 2.
    p().answerCancel();
    EXPECT_EQ(p().messageBox(nullptr, "cancelled", "", ui::Buttons::OKCancel, ui::Icon::None), ui::IDCANCEL);
    EXPECT_EQ(failures.size(), 2u);
}

TEST_F(Scripted, FileDialogsApplyTheDefaultExtensionAndRecordTheProposal) {
    ui::FileDialogSpec spec;
    spec.title = "Select a Keld file to compact to";
    spec.filter = "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||";
    spec.defaultExt = ".tvx";
    spec.fileName = "new_Orders.tvx";
    spec.initialDir = "/data";
    spec.flags = ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt;
    // The scripted name has no extension, so ".tvx" is added. Both the result and the recorded
    // answer hold the completed path, not the scripted one.
    p().answerFile("/data/target");
    ui::FileDialogResult r = p().fileDialog(nullptr, spec);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, "/data/target.tvx");
    const PromptRecord& rec = p().last();
    // The spec does not ask for saving, so this is recorded as an open dialog, and the overwrite
    // flag brings up no extra question.
    EXPECT_EQ(rec.kind, PromptRecord::OpenFile);
    EXPECT_EQ(rec.initial, "new_Orders.tvx");
    EXPECT_EQ(rec.initialDir, "/data");
    EXPECT_EQ(rec.caption, "Select a Keld file to compact to");
    EXPECT_EQ(rec.answer, "/data/target.tvx");
    p().answerCancel();
    // Cancelling is an ordinary outcome: ok is false and no failure is reported.
    EXPECT_FALSE(p().fileDialog(nullptr, spec).ok);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Scripted, SavingOverAnExistingFileAsksAndNoReturnsToTheDialog) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("ui_prompts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string existing = (dir / "out.csv").string();
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the dialog looks for it.
    std::ofstream(existing) << "x";
    ui::FileDialogSpec spec;
    spec.save = true;
    spec.defaultExt = ".csv";
    spec.flags = ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt;
    // One call uses all three answers: the existing file is chosen, No declines to overwrite it,
    // and the dialog comes back for another name.
    p().answerFile(existing);
    p().answer(ui::IDNO);
    p().answerFile((dir / "fresh").string());
    ui::FileDialogResult r = p().fileDialog(nullptr, spec);
    EXPECT_EQ(r.path, (dir / "fresh.csv").string());
    // The three records are the file dialog, the overwrite question and the file dialog again, so
    // index 1 is the question. The name "fresh.csv" does not exist yet and causes no second
    // question.
    ASSERT_EQ(p().transcript().size(), 3u);
    EXPECT_EQ(p().transcript()[1].kind, PromptRecord::Message);
    EXPECT_EQ(p().transcript()[1].buttons, ui::Buttons::YesNo);
    p().answerFile(existing);
    // Yes accepts the existing path, and the same call returns it.
    p().answer(ui::IDYES);
    EXPECT_EQ(p().fileDialog(nullptr, spec).path, existing);
    EXPECT_TRUE(failures.empty());
    std::filesystem::remove_all(dir);
}

TEST_F(Scripted, InputBoxesAndFolderChoosers) {
    p().answerText("Holiday");
    p().answerCancel();
    p().answerFolder("/home/u/Pictures");
    EXPECT_EQ(p().inputBox(nullptr, "Album name:", "Album", "new album"), std::optional<std::string>("Holiday"));
    // A cancelled input box gives no value at all, which a caller can tell apart from an empty
    // text.
    EXPECT_EQ(p().inputBox(nullptr, "Album name:", "Album", ""), std::nullopt);
    EXPECT_EQ(p().chooseFolder(nullptr, "Select A Directory", "/tmp"), std::optional<std::string>("/home/u/Pictures"));
    EXPECT_EQ(p().transcript()[0].initial, "new album");
    EXPECT_EQ(p().transcript()[0].answer, "Holiday");
    EXPECT_FALSE(p().transcript()[0].masked);
    EXPECT_EQ(p().transcript()[2].kind, PromptRecord::Folder);
    // The queue is used up by now, so this function supplies the answer. It picks the button from
    // the record of the prompt: Yes for a Yes/No box and OK for others.
    p().respond([](const PromptRecord& rec) {
        return ui::ScriptedPrompts::Answer{ui::ScriptedPrompts::Answer::Button,
                                           rec.buttons == ui::Buttons::YesNo ? ui::IDYES : ui::IDOK, {}, {}};
    });
    EXPECT_EQ(p().messageBox(nullptr, "sure?", "", ui::Buttons::YesNo, ui::Icon::Question), ui::IDYES);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Scripted, AMaskedInputBoxGivesItsTextButRecordsNone) {
    p().answerText("s3cret pass");
    p().answerCancel();
    // The caller gets the typed text, while the record below keeps only the question, the OK
    // result and the masked mark.
    EXPECT_EQ(p().maskedInputBox(nullptr, "upload password", "upload"), std::optional<std::string>("s3cret pass"));
    EXPECT_EQ(p().maskedInputBox(nullptr, "upload password", "upload"), std::nullopt);
    ASSERT_EQ(p().transcript().size(), 2u);
    const PromptRecord& given = p().transcript()[0];
    EXPECT_EQ(given.kind, PromptRecord::Input);
    EXPECT_TRUE(given.masked);
    EXPECT_EQ(given.text, "upload password");
    EXPECT_EQ(given.caption, "upload");
    EXPECT_EQ(given.result, ui::IDOK);
    EXPECT_EQ(given.answer, "") << "the secret stays out of the transcript";
    EXPECT_EQ(p().transcript()[1].result, ui::IDCANCEL);
    // A queued button cannot supply text, so the box returns no value and one failure is reported.
    p().answer(ui::IDOK);
    EXPECT_EQ(p().maskedInputBox(nullptr, "upload password", "upload"), std::nullopt);
    EXPECT_EQ(failures.size(), 1u) << "a button is no answer to an input box";
}

}  // namespace
