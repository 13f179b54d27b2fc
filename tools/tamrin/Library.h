// libTamrin.so as an agent reaches it: loaded with dlopen, every function resolved by
// its name when it is first needed, so the command runs against any version of the
// library and says plainly which export a version lacks.
#ifndef TAMRIN_TOOL_LIBRARY_H
#define TAMRIN_TOOL_LIBRARY_H

#include <string>
#include <vector>

class Library {
public:
    // Loads the library; false with the loader's reason in `error`.
    bool load(const std::string& path, std::string& error);
    const std::string& path() const { return path_; }

    // The export of that name, or null when this library has none.
    template <class Function>
    Function function(const char* name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    std::string path_;
};

// Where the library is looked for when --library does not say: beside the command,
// then where an installation puts it beside the command's directory, then wherever the
// dynamic loader looks.
std::vector<std::string> libraryCandidates();

// A source that could not be read, and what to do about it.
struct Problem {
    std::string source; // "/dev/mem", "SMBIOS table", "BMC"
    std::string reason; // "Permission denied"
    std::string advice; // "run as root"
    bool fails = true;  // false: a note that does not make the answer incomplete
};

// The library prints its few diagnostics on the standard streams. Each call is made
// with both streams turned into a temporary file, so they never mix into the
// command's own output (a JSON document stays one document), and what was printed is
// read back as problems. Text that is no known diagnostic (the simulated machine's
// complaints about its files) is passed on to standard error as it was.
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

    // Ends the call: the streams are the command's again; returns the problems printed.
    std::vector<Problem> finish();

private:
    std::FILE* file_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

// The problems named by the library's diagnostics in `printed`; the rest of the text
// is left in `printed`.
std::vector<Problem> diagnose(std::string& printed);

#endif
