/*
 * Runs jobs on worker threads and holds each result under a string key until the window takes it.
 * want() makes an entry and queues its key, run() on a worker brings the entry from Queued through
 * Running to Done, and take() hands the result over and erases the entry. One mutex guards the
 * entries and the queue; the jobs themselves run with it released.
 */
#include "AheadOfTime.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

namespace lumeret {

AheadOfTime& AheadOfTime::instance()
{
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 1 worker; 32
    // cores give 8.
    static AheadOfTime pool(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    return pool;
}

AheadOfTime::AheadOfTime(unsigned workers) : workers_(workers == 0 ? 1 : workers)
{
    // A non-empty value that does not begin with 0 turns the pool off: "1" and "yes" do, "0" and
    // "" do not.
    if (const char* off = std::getenv("LUMERET_NO_AHEAD"); off && *off && *off != '0')
        enabled_ = false;
}

AheadOfTime::~AheadOfTime()
{
    {
        // Set under the mutex, or a worker that has just found stopping_ false and is about to
        // sleep would miss the wake-up and join() would hang. A job already running is waited for.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

std::string AheadOfTime::fileKey(const std::string& path, const std::string& purpose)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return purpose + "|missing|" + path;
    // Size, modification and change times, and the file's identity: a file rewritten or
    // replaced in between (even with its old time put back) gets another key.
    return purpose + "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "|" +
           std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec) + "|" + path;
}

void AheadOfTime::want(const std::string& key, Job job)
{
    if (!enabled_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto [it, added] = entries_.try_emplace(key);
        if (!added) {
            // keepOnly() may have marked this running job for dropping; wanting it again saves its
            // result, and the new job is discarded.
            it->second.keep = true;
            return;
        }
        it->second.job = std::move(job);
        queue_.push_back(key);
        if (threads_.empty())
            for (unsigned i = 0; i < workers_; ++i)
                threads_.emplace_back([this] { run(); });
    }
    wake_.notify_one();
}

std::shared_ptr<void> AheadOfTime::take(const std::string& key)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end())
        return nullptr;
    if (it->second.state == Entry::Queued) {
        // Not started: the caller is about to do the work itself anyway.
        queue_.erase(std::remove(queue_.begin(), queue_.end(), key), queue_.end());
        entries_.erase(it);
        return nullptr;
    }
    // Waiting releases the mutex and run() may erase the entry meanwhile, so it is looked up again
    // by key, not through the old iterator. done_ serves all keys, hence the test after a wake-up
    // for another job.
    done_.wait(lock, [&] {
        auto e = entries_.find(key);
        return e == entries_.end() || e->second.state == Entry::Done;
    });
    it = entries_.find(key);
    if (it == entries_.end())
        return nullptr;
    std::shared_ptr<void> result = std::move(it->second.result);
    entries_.erase(it);
    if (result)
        ++served_;
    return result;
}

void AheadOfTime::keepOnly(const std::vector<std::string>& keep)
{
    std::vector<std::shared_ptr<void>> dropped;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::set<std::string> kept(keep.begin(), keep.end());
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (kept.count(it->first)) {
                ++it;
                continue;
            }
            // Erasing a running entry would let want() start a second job for the same key; run()
            // erases it when the job ends.
            if (it->second.state == Entry::Running) {
                it->second.keep = false;
                ++it;
                continue;
            }
            if (it->second.result)
                dropped.push_back(std::move(it->second.result));
            it = entries_.erase(it);
        }
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const std::string& k) { return !entries_.count(k); }),
                     queue_.end());
    }
}

void AheadOfTime::setEnabled(bool on)
{
    enabled_ = on;
    if (!on)
        keepOnly({});
}

void AheadOfTime::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const std::string key = queue_.front();
        queue_.pop_front();
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.state != Entry::Queued)
            continue;
        it->second.state = Entry::Running;
        Job job = std::move(it->second.job);
        lock.unlock();
        std::shared_ptr<void> result;
        try {
            result = job();
        } catch (...) {
            // An exception leaving a thread's function would end the whole process; a null result
            // makes take() report the failure.
            result = nullptr;
        }
        lock.lock();
        it = entries_.find(key);
        if (it != entries_.end()) {
            if (it->second.keep) {
                it->second.result = std::move(result);
                it->second.state = Entry::Done;
            } else {
                entries_.erase(it);
            }
        }
        // Moving the result into the entry left this pointer empty, so it is set only for a
        // dropped result.
        if (result) {
            // dropped while running: release it outside the lock
            lock.unlock();
            result.reset();
            lock.lock();
        }
        done_.notify_all();
    }
}

}  // namespace lumeret
