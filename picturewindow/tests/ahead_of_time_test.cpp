// AheadOfTime on its own pool: a result is waited for while its job runs and handed out once;
// a key never wanted, not started, failed or dropped gives nothing (and a dropped or disabled
// job never runs); a key wanted twice runs once; a file's key changes with the file.
#include "AheadOfTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

namespace lumeret {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<void> number(int n) { return std::make_shared<int>(n); }
int numberOf(const std::shared_ptr<void>& result) { return result ? *static_cast<int*>(result.get()) : -1; }

// A job that holds its worker until the gate opens (at the latest when the gate goes), so a
// test knows which jobs have run: with one worker, the jobs wanted after it wait in the queue.
class Gate {
public:
    ~Gate() { open(); }
    AheadOfTime::Job job(int n)
    {
        return [state = state_, n] {
            state->started.set_value();
            state->opened.wait();
            return number(n);
        };
    }
    void waitUntilStarted() { started_.wait(); }
    void open()
    {
        if (!state_->isOpen.exchange(true))
            state_->open.set_value();
    }

private:
    struct State {
        std::promise<void> started, open;
        std::shared_future<void> opened = open.get_future().share();
        std::atomic<bool> isOpen{false};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::future<void> started_ = state_->started.get_future();
};

// Returns once every job wanted so far has run (the one worker takes them in order).
void settle(AheadOfTime& ahead, const std::string& key)
{
    Gate last;
    ahead.want(key, last.job(0));
    last.waitUntilStarted();
}

// A job that counts its runs.
AheadOfTime::Job counted(std::atomic<int>& runs, int n)
{
    return [&runs, n] {
        ++runs;
        return number(n);
    };
}

TEST(AheadOfTime, TakeWaitsWhileTheJobRunsAndHandsTheResultOutOnce)
{
    AheadOfTime ahead(1);
    ahead.setEnabled(true);
    Gate gate;
    ahead.want("a", gate.job(7));
    gate.waitUntilStarted();
    auto taken = std::async(std::launch::async, [&] { return ahead.take("a"); });
    EXPECT_EQ(taken.wait_for(50ms), std::future_status::timeout) << "take did not wait for the running job";
    gate.open();
    EXPECT_EQ(numberOf(taken.get()), 7);
    EXPECT_EQ(ahead.take("a"), nullptr) << "a result was handed out twice";
    EXPECT_EQ(ahead.served(), 1);
}

TEST(AheadOfTime, FailedUnknownAndNotStartedKeysGiveNothingAndAKeyRunsOnce)
{
    AheadOfTime ahead(1);
    ahead.setEnabled(true);
    std::atomic<int> runs{0};
    ahead.want("throws", []() -> std::shared_ptr<void> { throw std::runtime_error("no picture"); });
    ahead.want("null", [] { return std::shared_ptr<void>(); });
    ahead.want("twice", counted(runs, 1));
    ahead.want("twice", counted(runs, 2));
    Gate gate;
    ahead.want("gate", gate.job(0));
    gate.waitUntilStarted();  // one worker, jobs in order: everything before the gate has run
    ahead.want("twice", counted(runs, 3));  // done already: not run again
    ahead.want("queued", counted(runs, 4));
    EXPECT_EQ(ahead.take("throws"), nullptr);
    EXPECT_EQ(ahead.take("null"), nullptr);
    EXPECT_EQ(ahead.take("never wanted"), nullptr);
    EXPECT_EQ(ahead.take("queued"), nullptr) << "a job not started yet is the caller's to do";
    gate.open();
    EXPECT_EQ(numberOf(ahead.take("twice")), 1);
    EXPECT_EQ(numberOf(ahead.take("gate")), 0);
    EXPECT_EQ(runs, 1) << "a key ran twice, or a taken queued job ran after all";
}

TEST(AheadOfTime, KeepOnlyAndDisablingDropJobsAndResultsWhichThenNeverRun)
{
    AheadOfTime ahead(1);
    ahead.setEnabled(true);
    std::atomic<int> runs{0};
    ahead.want("done", counted(runs, 1));
    Gate gate;
    ahead.want("gate", gate.job(0));
    gate.waitUntilStarted();
    ahead.want("dropped", counted(runs, 2));
    ahead.want("kept", counted(runs, 3));
    ahead.keepOnly({"kept", "gate"});
    gate.open();
    settle(ahead, "settled");
    EXPECT_EQ(numberOf(ahead.take("kept")), 3);
    EXPECT_EQ(ahead.take("done"), nullptr) << "a finished result survived keepOnly";
    EXPECT_EQ(ahead.take("dropped"), nullptr);
    EXPECT_EQ(runs, 2) << "a dropped job ran";

    ahead.want("before", counted(runs, 4));
    settle(ahead, "settled again");
    EXPECT_EQ(numberOf(ahead.take("before")), 4);
    ahead.want("left", counted(runs, 5));
    ahead.setEnabled(false);
    ahead.want("off", counted(runs, 6));
    EXPECT_EQ(ahead.take("left"), nullptr);
    EXPECT_EQ(ahead.take("off"), nullptr);
    EXPECT_LE(runs, 4) << "a job wanted while the pool was off ran";
}

TEST(AheadOfTime, AFilesKeyNamesThePurposeAndChangesWhenTheFileIsRewritten)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ahead-of-time-" + std::to_string(::getpid()) + ".jpg")).string();
    std::ofstream(path, std::ios::binary) << "picture";
    const std::string key = AheadOfTime::fileKey(path, "thumb");
    EXPECT_EQ(AheadOfTime::fileKey(path, "thumb"), key);
    EXPECT_NE(AheadOfTime::fileKey(path, "view"), key);

    // The same size and modification time again: the file is another all the same.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::this_thread::sleep_for(10ms);
    std::ofstream(path, std::ios::binary) << "PICTURE";
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_NE(AheadOfTime::fileKey(path, "thumb"), key);

    std::filesystem::remove(path);
    EXPECT_NE(AheadOfTime::fileKey(path, "thumb"), key);
}

}  // namespace
}  // namespace lumeret
