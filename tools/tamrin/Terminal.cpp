#include "Terminal.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

int terminal = -1; // a copy of standard error when it is a terminal

void write(const std::string& text)
{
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

bool readSecret(const char* prompt, std::string& secret)
{
    if (!isatty(STDIN_FILENO))
        return bool(std::getline(std::cin, secret));
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    termios saved;
    const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    const bool got = bool(std::getline(std::cin, secret));
    if (quiet)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    return got;
}
