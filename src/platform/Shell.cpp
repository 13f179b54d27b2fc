#include "platform/Shell.h"

#include "platform/Interrupted.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamrin::platform {

const char SystemPath[] = "/usr/bin:/bin";

namespace {

// The child starts with every signal at its default and none blocked, whatever the
// agent set for itself (an ignored SIGPIPE, a blocked SIGCHLD).
bool cleanSignals(posix_spawnattr_t& attributes)
{
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
           posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

pid_t spawn(const char* command, const char* pathVariable, int output)
{
    char locale[] = "LC_ALL=C";
    char* const environment[] = {const_cast<char*>(pathVariable), locale, nullptr};
    char shell[] = "sh", option[] = "-c";
    char* const arguments[] = {shell, option, const_cast<char*>(command), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    pid_t child = -1;
    if (posix_spawnattr_init(&attributes) == 0) {
        if (posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO) == 0 &&
            cleanSignals(attributes) &&
            posix_spawn(&child, "/bin/sh", &actions, &attributes, arguments, environment) != 0)
            child = -1;
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Everything the pipe carries until its writers are gone.
void drain(int fd, std::string& output)
{
    char chunk[512];
    ssize_t got;
    while ((got = retriedOnSignal([&] { return ::read(fd, chunk, sizeof chunk); })) > 0)
        output.append(chunk, size_t(got));
}

int statusOf(pid_t child)
{
    int status = 0;
    if (retriedOnSignal([&] { return ::waitpid(child, &status, 0); }) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Closes the pipe's reading end and reaps the child however the collection ends: a
// refused allocation while the output grows leaves no descriptor and no zombie.
class Child {
public:
    Child(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~Child()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (pid_ > 0)
            statusOf(pid_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int fd() const { return fd_; }
    int wait()
    {
        ::close(fd_);
        fd_ = -1;
        const pid_t pid = pid_;
        pid_ = -1;
        return statusOf(pid);
    }

private:
    pid_t pid_;
    int fd_;
};

} // namespace

int runShell(const char* command, const std::string& path, std::string& output)
{
    const std::string pathVariable = "PATH=" + path; // before any descriptor is held
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = spawn(command, pathVariable.c_str(), ends[1]);
    ::close(ends[1]);
    Child child(pid, ends[0]);
    if (pid < 0)
        return -1;
    drain(child.fd(), output);
    return child.wait();
}

} // namespace tamrin::platform
