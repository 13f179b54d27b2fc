// What the library prints when a source cannot be read, byte for byte: the tamrin
// command recognises these texts in the library's output (tools/tamrin/Library.cpp), so
// a change here is a change of that interface.
#ifndef TAMRIN_MESSAGES_H
#define TAMRIN_MESSAGES_H

namespace tamrin::messages {

// perror: each is followed by ": ", the system's reason and a newline.
constexpr const char OpenDevMem[] = "open /dev/mem\n";  // physical memory cannot be opened
constexpr const char SeekDevMem[] = "lseek /dev/mem\n"; // nor positioned
constexpr const char ProcStat[] = "/proc/stat";         // the processor counters cannot be read

// On standard output, as they are.
constexpr const char NoIdeDevices[] = "No ide devices.";      // /proc/ide is absent
constexpr const char FileOpenFailed[] = "File open failed!\n"; // /proc/stat cannot be opened

} // namespace tamrin::messages

#endif
