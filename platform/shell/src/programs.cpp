#include "shell/programs.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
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
    std::string errorLine;   // started with keepErrors: the last line of its standard error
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

// The exit code of a wait status: the code, or 128 + the signal; -1 when it says neither.
int exitCode(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void recordEnd(int pid, int code, std::string errorLine = {})
{
    Children& t = children();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.byPid[pid] = Child{true, code, std::move(errorLine)};
    t.ended.notify_all();
}

void reap(int pid)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    recordEnd(pid, r == pid ? exitCode(status) : -1);
}

// The last 4 KiB of what a child wrote to a pipe.
class Tail {
public:
    // Reads what the pipe holds now. false once it is at its end (or broken).
    bool readAvailable(int fd)
    {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                add(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    std::string lastLine() const
    {
        static constexpr const char* kBlank = " \t\r\n";
        size_t end = bytes_.find_last_not_of(kBlank);
        if (end == std::string::npos) return {};
        size_t start = bytes_.find_last_of("\r\n", end);
        start = start == std::string::npos ? 0 : start + 1;
        return bytes_.substr(start, end + 1 - start);
    }

private:
    void add(const char* data, size_t n)
    {
        bytes_.append(data, n);
        if (bytes_.size() > 2 * kKept) bytes_.erase(0, bytes_.size() - kKept);
    }

    static constexpr size_t kKept = 4096;
    std::string bytes_;
};

// Collects a child whose standard error comes through the pipe fd (non-blocking): reads the
// pipe while the child runs, and when it has ended takes what the pipe still holds and records
// the last line with the exit code. Output of the child's own children that keep the pipe open
// is read and dropped until they close it.
void reapWithErrors(int pid, int fd)
{
    constexpr int kPollMs = 20;
    Tail tail;
    bool open = true;
    int status = 0;
    pid_t r;
    for (;;) {
        if (open) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) > 0) open = tail.readAvailable(fd);
        }
        r = ::waitpid(pid, &status, open ? WNOHANG : 0);
        if (r == pid || (r < 0 && errno != EINTR)) break;
    }
    if (open) open = tail.readAvailable(fd);
    recordEnd(pid, r == pid ? exitCode(status) : -1, tail.lastLine());
    while (open) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
        open = tail.readAvailable(fd);   // no longer looked at
    }
    ::close(fd);
}

// The environment of a child: ours, with the entries of `extra` set or replaced.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : extra)
            replaced = replaced || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                                    entry[name.size()] == '=');
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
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

void closeAll(const int (&fds)[2])
{
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

// The child's side: its working folder, /dev/null as its input when asked, the write end of
// the error pipe as its standard error, and nothing else of ours open.
int fileActions(posix_spawn_file_actions_t& actions, const std::string& workFolder, bool noInput, int errorsWrite)
{
    int rc = 0;
    if (!workFolder.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
    if (rc == 0 && noInput) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && errorsWrite >= 0) rc = posix_spawn_file_actions_adddup2(&actions, errorsWrite, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    return rc;
}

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
    return startProgram(name, args, workFolder, StartOptions{}, error);
}

int startProgram(const std::string& name, const std::vector<std::string>& args, const std::string& workFolder,
                 const StartOptions& options, std::string* error)
{
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return -1;
    };
    std::string path = findProgram(name);
    if (path.empty())
        return fail("cannot find the program " + quoted(name) + " in the program folder or on PATH");

    // The pipe of the child's standard error (read without blocking on our side).
    int errors[2] = {-1, -1};
    if (options.keepErrors &&
        (::pipe2(errors, O_CLOEXEC) != 0 || ::fcntl(errors[0], F_SETFL, O_NONBLOCK) != 0)) {
        int why = errno;
        closeAll(errors);
        return fail("cannot start " + quoted(path) + ": " + std::system_category().message(why));
    }

    // The reaper is made first: a child is started only when it can be collected.
    auto pidSlot = std::make_shared<std::promise<int>>();
    std::thread reaper;
    try {
        reaper = std::thread([started = pidSlot->get_future(), fd = errors[0]]() mutable {
            int pid = started.get();
            if (pid > 0 && fd >= 0)
                reapWithErrors(pid, fd);
            else if (pid > 0)
                reap(pid);
            else if (fd >= 0)
                ::close(fd);
        });
    } catch (const std::system_error& e) {
        closeAll(errors);
        return fail("cannot start " + quoted(path) + ": " + e.what());
    }

    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(path);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (!options.environment.empty()) {
        environment = childEnvironment(options.environment);
        for (std::string& s : environment) envp.push_back(s.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    int rc = fileActions(actions, workFolder, options.noInput, errors[1]);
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
        if (rc == 0)
            rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.empty() ? environ : envp.data());
        if (rc == 0) t.byPid[pid] = Child{};
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (errors[1] >= 0) ::close(errors[1]);   // the child holds its own copy
    pidSlot->set_value(rc == 0 ? pid : -1);
    reaper.detach();
    if (rc != 0) {
        std::string where = workFolder.empty() ? std::string() : " in " + quoted(workFolder);
        return fail("cannot start " + quoted(path) + where + ": " + std::system_category().message(rc));
    }
    return pid;
}

std::string lastErrorLine(int pid)
{
    Children& t = children();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byPid.find(pid);
    return it != t.byPid.end() && it->second.done ? it->second.errorLine : std::string();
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
