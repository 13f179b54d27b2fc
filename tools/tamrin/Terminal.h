// What the command shows and asks on a terminal: progress while the library blocks
// (a measuring interval, the first sensor discovery), and the password prompt. Nothing
// of it appears when standard error is not a terminal.
#ifndef TAMRIN_TOOL_TERMINAL_H
#define TAMRIN_TOOL_TERMINAL_H

#include <condition_variable>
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

// Reads a secret: from the terminal with echo off after `prompt`, or, when standard
// input is not a terminal, its first line. False when nothing could be read.
bool readSecret(const char* prompt, std::string& secret);

#endif
