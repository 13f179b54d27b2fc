/*
 * Shows a wait on one line, written by a background thread to a copy of standard error, and reads
 * a secret from standard input. rememberTerminal has to run before a Progress is made, because the
 * constructor starts its thread only if that copy exists. The destructor sets a flag under the
 * mutex, wakes the thread and joins it, so no progress line outlives its object.
 */
#include "Terminal.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

int terminal = -1; // a copy of standard error when it is a terminal

void write(const std::string& text)
{
    // A failed write gives up the copy, and later lines are dropped without an error.
    if (terminal >= 0 && ::write(terminal, text.data(), text.size()) < 0)
        terminal = -1;
}

} // namespace

void rememberTerminal()
{
    if (terminal < 0 && isatty(STDERR_FILENO))
        terminal = dup(STDERR_FILENO);
}

Progress::Progress(std::string what, unsigned seconds) : what_(std::move(what)), seconds_(seconds)
{
    if (terminal >= 0)
        thread_ = std::thread(&Progress::run, this);
}

Progress::~Progress()
{
    if (!thread_.joinable())
        return;
    {
        // Without the lock the flag could change between the thread's test and its sleep; the
        // wake-up would be lost and the join delayed by up to a second.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Progress::show(const std::string& line) { write("\r\x1b[K" + line); }

void Progress::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A wait of unknown length is mostly short: it shows only once it lasts a second.
    unsigned elapsed = seconds_ ? 0 : 1;
    if (!seconds_ && wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; }))
        return;
    for (; !done_; ++elapsed) {
        std::string line = what_ + ": " + std::to_string(elapsed) + " s";
        if (seconds_)
            line += " of " + std::to_string(seconds_);
        show(line);
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; });
    }
    show("");
}

void Secret::clear()
{
    explicit_bzero(text_, sizeof text_);
    length_ = 0;
}

namespace {

// The line up to its newline, one byte a read; what does not fit is read and dropped.
bool readLine(Secret& secret, char (&room)[Secret::Most + 1], size_t& length, bool& tooLong)
{
    bool any = false;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        any = true;
        if (c == '\n')
            break;
        if (c == '\r')
            continue;
        // The last index used is 15, so the zero that clear() left in text_[16] still ends the
        // string.
        if (length < Secret::Most)
            room[length++] = c;
        else
            tooLong = true;
    }
    explicit_bzero(&c, sizeof c);
    if (tooLong)
        secret.clear();
    // An empty line counts as read, with length 0; end of input before the first byte does not.
    return any && !tooLong;
}

} // namespace

bool readSecret(const char* prompt, Secret& secret, bool& tooLong)
{
    secret.clear();
    tooLong = false;
    if (!isatty(STDIN_FILENO))
        return readLine(secret, secret.text_, secret.length_, tooLong);
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    termios saved;
    const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    const bool got = readLine(secret, secret.text_, secret.length_, tooLong);
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    return got;
}
