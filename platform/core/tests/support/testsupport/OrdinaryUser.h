#pragma once
// OrdinaryUser: lets a test act on files as an ordinary user, so that file modes and folder
// rights count (root passes over them). For the engine's and the picture programs' tests of
// "no right to read / write" cases.
//
// Use:
//     if (auto why = OrdinaryUser::Unavailable(); !why.empty()) GTEST_SKIP() << why;
//     ... set up files as the test process (root: chown to OrdinaryUser::kUid where the
//         ordinary user must own them, HandOver does it) ...
//     {
//         OrdinaryUser user;          // from here on, this thread's file checks are kUid's
//         EXPECT_FALSE(table.OpenDB(path, ...));
//     }                               // root's rights again
//
// How: when the process is root, the guard sets the calling thread's file-system user and group
// (setfsuid / setfsgid) to nobody / nogroup, which also drops the capabilities that pass over
// file modes for that thread. When the process already is an ordinary user, the guard does
// nothing: modes count as they are, but files of another user cannot be made (Unavailable says
// so for the tests that need them).
//
// Threads and processes: only the calling thread, the threads it starts and the children it
// forks while the guard lives act as the ordinary user; threads started before keep the
// process's rights, and a program run through exec starts with the process's own user again
// (run it through CommandPrefix()). One guard at a time per thread; not for nesting.
// Failure: the constructor aborts the test process when the switch does not take (it cannot be
// taken back half-way).

#include <sys/fsuid.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class OrdinaryUser {
public:
    static constexpr uid_t kUid = 65534;   // nobody
    static constexpr gid_t kGid = 65534;   // nogroup

    // Empty when the test can act as kUid on files of another user (the process is root);
    // else why not, as a skip message.
    static std::string Unavailable()
    {
        if (geteuid() == 0) return {};
        return "needs root to act on files as two users (run the tests as root; they then act as "
               "uid 65534 where modes must count)";
    }

    // Gives a file or folder made by the test to kUid (root only; nothing otherwise).
    static void HandOver(const std::string &path)
    {
        if (geteuid() == 0 && chown(path.c_str(), kUid, kGid) != 0) {
            std::perror(("OrdinaryUser::HandOver " + path).c_str());
            std::abort();
        }
    }

    // The words that run a program as kUid ("setpriv ..."), or none when the process is not root.
    static std::vector<std::string> CommandPrefix()
    {
        if (geteuid() != 0) return {};
        return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }

    OrdinaryUser() : active_(geteuid() == 0)
    {
        if (!active_) return;
        setfsgid(kGid);
        setfsuid(kUid);
        // setfsuid answers with the previous value; asking again with -1 reads the current one.
        if (setfsuid(static_cast<uid_t>(-1)) != static_cast<int>(kUid) ||
            setfsgid(static_cast<gid_t>(-1)) != static_cast<int>(kGid)) {
            std::fputs("OrdinaryUser: the file-system user did not change\n", stderr);
            std::abort();
        }
    }
    ~OrdinaryUser()
    {
        if (!active_) return;
        setfsuid(geteuid());
        setfsgid(getegid());
    }
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

private:
    bool active_;
};
