// AheadOfTime: work done ahead of the window on worker threads. The picture programs ask it to
// prepare what the window is about to show (the pictures of a thumbnail page, the neighbours of
// the current picture) with exactly the calls the window would make itself; when the window
// gets there it takes the prepared result instead of doing the work, and does everything else
// (drawing, saving, message passes) in its own order as before. Whatever is not ready or was
// never asked for, the window does itself, so results are the same with or without it.
//
// Use:
//   AheadOfTime& ahead = AheadOfTime::instance();
//   ahead.want(key, [path] { return prepare(path); });   // queued, runs on a worker
//   ...
//   if (std::shared_ptr<void> ready = ahead.take(key)) use(ready); else doItNow();
// A key names a job's input completely (use fileKey(): path, size and modification time, and
// the purpose), so a file changed in between gives another key and is never served stale.
//
// A window that wanted results drops them when it goes (keepOnly({})), so nothing prepared is
// left to release when the program's static objects go.
//
// Failures: a job that throws or returns null gives null from take(). take() waits while the
// job runs (the window would otherwise do the same work itself) and returns null at once for a
// key that is not queued, running or done. Thread contract: want(), take(), keepOnly() and
// setEnabled() are called from the user-interface thread only; jobs run on the workers and must
// only use what is safe there (their own image handles, no window, no GDI objects).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumeret {

class AheadOfTime {
public:
    using Job = std::function<std::shared_ptr<void>()>;

    // The process's pool: one worker per core (at most 8), started at the first want().
    static AheadOfTime& instance();

    explicit AheadOfTime(unsigned workers);
    ~AheadOfTime();
    AheadOfTime(const AheadOfTime&) = delete;
    AheadOfTime& operator=(const AheadOfTime&) = delete;

    // Queues the job under key unless that key is already queued, running or done. Jobs start
    // in the order they were wanted. Does nothing while disabled.
    void want(const std::string& key, Job job);
    // Takes the result of key (waiting while its job runs) and forgets the key; null when the
    // key is unknown or the job failed.
    std::shared_ptr<void> take(const std::string& key);
    // Drops queued jobs and finished results whose keys are not in keep (running jobs finish
    // and their results are dropped unless kept).
    void keepOnly(const std::vector<std::string>& keep);
    // Off: want() does nothing and everything queued or done is dropped (tests compare both).
    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // How many results take() has handed out (tests check that the workers were used).
    long served() const { return served_; }

    // A key for a job on a file: the path, its identity, size, modification and change times,
    // and the purpose.
    static std::string fileKey(const std::string& path, const std::string& purpose);

private:
    struct Entry {
        enum State { Queued, Running, Done } state = Queued;
        Job job;
        std::shared_ptr<void> result;
        bool keep = true;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::map<std::string, Entry> entries_;
    std::deque<std::string> queue_;
    std::vector<std::thread> threads_;
    unsigned workers_;
    bool stopping_ = false;
    bool enabled_ = true;
    long served_ = 0;
};

}  // namespace lumeret
