// The shrink tool of the options panel: copies of the listed pictures in the "LumeretShrink"
// subfolder, each JPEG copy then rewritten at 50% by the outside compressor, started once per
// file with "path*path" as its one argument. The tool waits for the compressors while the window
// goes on processing messages, and counts every file it could not copy or shrink.
#include "ViewerForm.h"

#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace pavolin {
namespace {

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// How many compressors may run at once: one per processor, so a large folder does not start
// hundreds of processes together.
size_t compressorSlots() { return std::max(2u, std::thread::hardware_concurrency()); }

constexpr int kPollMs = 20;
constexpr int kEndingWaitMs = 2000;

}  // namespace

std::string shrinkReport(int failed)
{
    if (failed <= 0)
        return "shrink files have been created";
    return std::to_string(failed) + (failed == 1 ? " file" : " files") + " could not be shrunk";
}

void ViewerForm::Command10_Click()
{
    Command10->setEnabled(false);
    doEvents();
    const std::string from = searchpath->text();
    const std::string shrinkFolder = shell::join(from, "LumeretShrink");
    std::vector<std::string> names;
    for (int i = 0; i < List1->count(); ++i)
        names.push_back(List1->getText(i));

    if (!shell::makeFolder(shrinkFolder)) {
        criticalBox("Error : Couldn't create directory !");
        if (!shell::isFolder(shrinkFolder)) {
            // There is nowhere to put the copies: the viewer stays on its folder.
            Command10->setEnabled(true);
            if (!names.empty())
                msgBox(shrinkReport(static_cast<int>(names.size())));
            return;
        }
    }
    std::vector<bool> copied;
    int failed = copyForShrink(from, shrinkFolder, names, copied);
    searchpath->setText(shrinkFolder);

    // Should the program end meanwhile, the copies still get their names back (a compressor
    // that is not done within a moment is left to finish on its own).
    struct NamesBack {
        ViewerForm& form;
        ~NamesBack()
        {
            for (const Compression& c : form.compressions_)
                if (shell::waitProgram(c.pid, kEndingWaitMs))
                    form.finish(c);
            form.compressions_.clear();
        }
    } namesBack{*this};

    const size_t slots = compressorSlots();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string lower = lowerCase(names[i]);
        if (!lower.empty() && lower.back() == 'g') {
            if (copied[i]) {
                failed += waitForCompressors(slots - 1);
                if (!startCompressor(shrinkFolder, names[i], shell::join(from, names[i]), names))
                    ++failed;
            }
            Command8->setText(std::to_string(i + 1));
        }
        doEvents();
    }
    failed += waitForCompressors(0);

    Command8->setText("optimise");
    Command10->setEnabled(true);
    msgBox(shrinkReport(failed));
}

int ViewerForm::copyForShrink(const std::string& from, const std::string& shrinkFolder,
                              const std::vector<std::string>& names, std::vector<bool>& copied)
{
    int failed = 0;
    copied.assign(names.size(), false);
    for (size_t i = 0; i < names.size(); ++i) {
        copied[i] = shell::copyFile(shell::join(from, names[i]), shell::join(shrinkFolder, names[i]));
        failed += copied[i] ? 0 : 1;
    }
    return failed;
}

bool ViewerForm::startCompressor(const std::string& shrinkFolder, const std::string& name,
                                 const std::string& original, const std::vector<std::string>& names)
{
    Compression c;
    c.copy = shell::join(shrinkFolder, name);
    c.work = c.copy;
    c.original = original;
    // The compressor is handed the name in lower case. On a file system that tells cases apart
    // the copy takes that name while it is compressed, unless another file already has it.
    const std::string lower = lowerCase(name);
    if (lower != name) {
        const std::string staged = shell::join(shrinkFolder, lower);
        const bool taken = shell::exists(staged) || std::find(names.begin(), names.end(), lower) != names.end();
        if (!taken && std::rename(c.copy.c_str(), staged.c_str()) == 0)
            c.work = staged;
    }
    c.pid = shell::startProgram(compressorName(), {c.work + "*" + c.work}, "");
    if (c.pid < 0) {
        finish(c);
        return false;
    }
    compressions_.push_back(c);
    return true;
}

int ViewerForm::waitForCompressors(size_t atMost)
{
    int failed = 0;
    for (;;) {
        for (auto it = compressions_.begin(); it != compressions_.end();) {
            if (shell::isRunning(it->pid)) {
                ++it;
                continue;
            }
            failed += finish(*it) ? 0 : 1;
            it = compressions_.erase(it);
        }
        if (compressions_.size() <= atMost)
            return failed;
        doEvents();
        if (!compressions_.empty())
            shell::waitProgram(compressions_.front().pid, kPollMs);
    }
}

bool ViewerForm::finish(const Compression& c)
{
    bool shrunk = c.pid > 0 && shell::exitStatus(c.pid) == 0;
    if (c.work != c.copy && std::rename(c.work.c_str(), c.copy.c_str()) != 0)
        shrunk = false;
    return shrunk;
}

}  // namespace pavolin
