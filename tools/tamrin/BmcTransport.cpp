/*
 * Sends raw requests to the BMC through an IPMIbase object of the library, built in memory this
 * class holds and called by symbol name. open() constructs and initialises it and must return true
 * before send() is used; the destructor ends it if it was made.
 */
#include "BmcTransport.h"

#include <algorithm>

namespace bmc {

namespace {

// The members of IPMIbase, by their decorated names; each takes the object first.
constexpr const char* ConstructorName = "_ZN8IPMIbaseC1Ev";
constexpr const char* DestructorName = "_ZN8IPMIbaseD1Ev";
constexpr const char* InitName = "_ZN8IPMIbase12InitIpmiBaseEv";
constexpr const char* InitOkName = "_ZN8IPMIbase8IsInitOKEv";
constexpr const char* SendName = "_ZN8IPMIbase20SendTimedImbpRequestEP15IMBPREQUESTDATAiPhPiS2_";

using Member = void (*)(void*);
using IntMember = int (*)(void*);
using Send = int (*)(void*, Request*, int, unsigned char*, int*, unsigned char*);

constexpr int WaitTime = 3000;        // ms, the driver's time-out, as the library waits
constexpr unsigned char BmcAddress = 0x20;
// Size of the buffer handed over with each request, and the most that send() returns.
constexpr size_t ResponseArea = 256;  // what every caller hands the driver

} // namespace

Transport::~Transport()
{
    if (!made_)
        return;
    LibraryCall guard;
    library_.function<Member>(DestructorName)(object_);
}

bool Transport::open(std::string& why)
{
    const auto construct = library_.function<Member>(ConstructorName);
    const auto init = library_.function<IntMember>(InitName);
    const auto initOk = library_.function<IntMember>(InitOkName);
    // The destructor and send symbols are checked here too, as the later calls use them without
    // another test.
    if (!construct || !init || !initOk || !library_.function<Member>(DestructorName) ||
        !library_.function<Send>(SendName)) {
        why = library_.path() + " has no IPMIbase; a newer libTamrin.so is needed";
        return false;
    }
    LibraryCall guard;
    construct(object_);
    // From here the destructor must run, even if a step below fails.
    made_ = true;
    if (init(object_) != 0) {
        why = "/dev/ipmi cannot be opened, or I/O privilege was refused";
        return false;
    }
    if (initOk(object_) != 1) {
        why = "no KCS or SMIC interface answers at ports 0xCA3 and 0xCAA";
        return false;
    }
    return true;
}

bool Transport::send(unsigned char netFn, unsigned char cmd, const std::vector<unsigned char>& data,
                     Answer& answer)
{
    std::vector<unsigned char> bytes(data), response(ResponseArea, 0);
    // With no data the pointer is null and the size 0.
    Request request{cmd, BmcAddress, 0, netFn, 0, bytes.empty() ? nullptr : bytes.data(),
                    int(bytes.size())};
    int length = 0;
    unsigned char completionCode = 0;
    LibraryCall guard;
    // False means that no answer came; an answer with a non-zero completion code still returns
    // true, so the caller must look at that code.
    if (library_.function<Send>(SendName)(object_, &request, WaitTime, response.data(), &length,
                                          &completionCode) != 0)
        return false;
    answer.completionCode = completionCode;
    // Keeps the copy inside the buffer: a length of -1 gives 0 bytes, and 300 gives 256.
    const size_t got = length < 0 ? 0 : std::min(size_t(length), ResponseArea);
    answer.data.assign(response.begin(), response.begin() + long(got));
    return true;
}

} // namespace bmc
