// What the command shows and asks on a terminal: progress while the library blocks
// (a measuring interval, the first sensor discovery), and the password prompt. Nothing
// of it appears when standard error is not a terminal.
#ifndef TAMRIN_TOOL_TERMINAL_H
#define TAMRIN_TOOL_TERMINAL_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

// Taken once at start, before any library call can turn standard error aside.
void rememberTerminal();

// While it lives, a line on the terminal says what is being waited for and for how
// long ("measuring processor load: 3 s of 10"); it is wiped when the wait ends.
class Progress {
public:
    // `seconds` 0: the wait has no known length, the line counts up.
    Progress(std::string what, unsigned seconds);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    void run();
    void show(const std::string& line);

    std::string what_;
    unsigned seconds_;
    bool done_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

// A password, held only in this fixed room (no string that could leave copies behind
// in released memory) and overwritten when it goes.
class Secret {
public:
    static constexpr size_t Most = 16; // what the BMC's password field holds
    Secret() = default;
    ~Secret() { clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const char* text() const { return text_; }
    size_t size() const { return length_; }
    void clear();

private:
    friend bool readSecret(const char*, Secret&, bool&);
    char text_[Most + 1] = {};
    size_t length_ = 0;
};

// Reads a secret: from the terminal with echo off after `prompt`, or, when standard
// input is not a terminal, its first line, byte by byte (nothing of it stays in a
// buffer of the standard streams). False when nothing could be read; `tooLong` when the
// line held more than Secret::Most characters (nothing is kept then).
bool readSecret(const char* prompt, Secret& secret, bool& tooLong);

#endif
