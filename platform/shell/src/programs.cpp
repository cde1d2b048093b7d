#include "shell/programs.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "shell/paths.h"
#include "shell/settings.h"
#include "sys.h"

extern char** environ;

namespace shell {
namespace {

struct Child {
    bool done = false;
    int status = -1;
};

// The children started here. Never destroyed: reaper threads may still finish while the
// program exits.
struct Children {
    std::mutex mutex;
    std::condition_variable ended;
    std::unordered_map<int, Child> byPid;
};

Children& children()
{
    static Children* table = new Children;
    return *table;
}

void reap(int pid)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    int code = -1;
    if (r == pid) {
        if (WIFEXITED(status))
            code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            code = 128 + WTERMSIG(status);
    }
    Children& t = children();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.byPid[pid] = Child{true, code};
    t.ended.notify_all();
}

bool runnable(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The path from the working folder of now, so that the child's own working folder does not
// change what it names.
std::string absolute(const std::string& path)
{
    if (path.empty() || path.front() == '/') return path;
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return {};
    return std::string(buf) + (buf[1] ? "/" : "") + path;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

} // namespace

std::string findProgram(const std::string& name)
{
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return runnable(name) ? absolute(name) : std::string();
    std::string folder = programFolder();
    if (!folder.empty()) {
        std::string here = (folder == "/" ? std::string() : folder) + "/" + name;
        if (runnable(here)) return absolute(here);
    }
    std::string path = sys::env("PATH");
    if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find(':', pos);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(pos, end - pos);
        pos = end + 1;
        if (dir.empty()) continue;   // an empty entry (the working folder) is not searched
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
        if (runnable(candidate)) return absolute(candidate);
    }
    return {};
}

int startProgram(const std::string& name, const std::vector<std::string>& args, const std::string& workFolder,
                 std::string* error)
{
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return -1;
    };
    std::string path = findProgram(name);
    if (path.empty())
        return fail("cannot find the program " + quoted(name) + " in the program folder or on PATH");

    // The reaper is made first: a child is started only when it can be collected.
    auto pidSlot = std::make_shared<std::promise<int>>();
    std::thread reaper;
    try {
        reaper = std::thread([started = pidSlot->get_future()]() mutable {
            int pid = started.get();
            if (pid > 0) reap(pid);
        });
    } catch (const std::system_error& e) {
        return fail("cannot start " + quoted(path) + ": " + e.what());
    }

    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(path);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    int rc = 0;
    if (!workFolder.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    Children& t = children();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (rc == 0) rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
        if (rc == 0) t.byPid[pid] = Child{};
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    pidSlot->set_value(rc == 0 ? pid : -1);
    reaper.detach();
    if (rc != 0) {
        std::string where = workFolder.empty() ? std::string() : " in " + quoted(workFolder);
        return fail("cannot start " + quoted(path) + where + ": " + std::system_category().message(rc));
    }
    return pid;
}

bool isRunning(int pid)
{
    Children& t = children();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byPid.find(pid);
    return it != t.byPid.end() && !it->second.done;
}

int exitStatus(int pid)
{
    Children& t = children();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byPid.find(pid);
    return it != t.byPid.end() && it->second.done ? it->second.status : -1;
}

bool waitProgram(int pid, int timeoutMs)
{
    Children& t = children();
    std::unique_lock<std::mutex> lock(t.mutex);
    if (t.byPid.find(pid) == t.byPid.end()) return false;
    auto ended = [&] { return t.byPid[pid].done; };
    if (timeoutMs < 0) {
        t.ended.wait(lock, ended);
        return true;
    }
    return t.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
}

bool shellopen(const std::string& target, const std::string& workFolder)
{
    if (target.empty()) return false;
    std::string opener = sys::env("LUMERET_OPENER");
    if (opener.empty()) opener = "xdg-open";
    std::string argument = target.front() == '-' ? "./" + target : target;
    return startProgram(opener, {argument}, workFolder) > 0;
}

std::string programName(const std::string& setting, const std::string& fallback)
{
    std::string stored = GetSetting("Lumeret", "programs", setting);
    return stored.empty() ? fallback : stored;
}

} // namespace shell
