/*
 * Carries one request at a time to the BMC and brings back its completion code and data, by either
 * of two routes: the IPMIbase class inside the library, called through its decorated names, or the
 * kernel's IPMI device through ioctl. On both routes open() must succeed before send(). A false
 * from send() means that no answer was obtained; a BMC that refuses a request still gives true,
 * with the refusal in the completion code.
 */
#include "BmcTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
constexpr size_t ResponseArea = 256;  // what every caller hands the driver

} // namespace

LibraryTransport::~LibraryTransport()
{
    // The destructor may run only on an object whose constructor ran; after a failed symbol lookup
    // object_ is still raw storage.
    if (!made_)
        return;
    LibraryCall guard;
    library_.function<Member>(DestructorName)(object_);
}

bool LibraryTransport::open(std::string& why)
{
    const auto construct = library_.function<Member>(ConstructorName);
    const auto init = library_.function<IntMember>(InitName);
    const auto initOk = library_.function<IntMember>(InitOkName);
    // Destructor and send are looked up here too, before anything is constructed, since their
    // later uses call the result without testing it.
    if (!construct || !init || !initOk || !library_.function<Member>(DestructorName) ||
        !library_.function<Send>(SendName)) {
        why = library_.path() + " has no IPMIbase; a newer libTamrin.so is needed";
        return false;
    }
    LibraryCall guard;
    construct(object_);
    // Set before init, so that an object whose init fails is still destroyed.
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

bool LibraryTransport::send(unsigned char netFn, unsigned char cmd, const std::vector<unsigned char>& data,
                     Answer& answer)
{
    std::vector<unsigned char> bytes(data), response(ResponseArea, 0);
    // The command comes before the network function here, the reverse of this method's parameters.
    Request request{cmd, BmcAddress, 0, netFn, 0, bytes.empty() ? nullptr : bytes.data(),
                    int(bytes.size())};
    int length = 0;
    unsigned char completionCode = 0;
    LibraryCall guard;
    if (library_.function<Send>(SendName)(object_, &request, WaitTime, response.data(), &length,
                                          &completionCode) != 0)
        return false;
    answer.completionCode = completionCode;
    // The reported length is held to the buffer: -1 gives no data, 300 gives 256 bytes.
    const size_t got = length < 0 ? 0 : std::min(size_t(length), ResponseArea);
    answer.data.assign(response.begin(), response.begin() + long(got));
    return true;
}

KernelTransport::~KernelTransport()
{
    if (fd_ >= 0)
        close(fd_);
}

bool KernelTransport::open(std::string& why)
{
    fd_ = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        why = device_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool KernelTransport::send(unsigned char netFn, unsigned char cmd,
                           const std::vector<unsigned char>& data, Answer& answer)
{
    ipmi_system_interface_addr bmc{};
    bmc.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    bmc.channel = IPMI_BMC_CHANNEL;
    std::vector<unsigned char> bytes(data);
    ipmi_req request{};
    request.addr = reinterpret_cast<unsigned char*>(&bmc);
    request.addr_len = sizeof bmc;
    // Each request gets a new number, by which its answer is known: while 5 is awaited, a late
    // answer to 4 is skipped.
    request.msgid = ++sequence_;
    request.msg.netfn = netFn;
    request.msg.cmd = cmd;
    request.msg.data = bytes.empty() ? nullptr : bytes.data();
    request.msg.data_len = static_cast<unsigned short>(bytes.size());
    if (ioctl(fd_, IPMICTL_SEND_COMMAND, &request) < 0)
        return false;
    // Answers to requests given up on earlier, and events, are passed over.
    for (int message = 0; message < 16; ++message) {
        pollfd ready{fd_, POLLIN, 0};
        // The time-out starts anew for each message, so 16 unrelated ones could stretch the wait
        // to nearly 48 s.
        if (poll(&ready, 1, WaitTime) <= 0)
            return false;
        // One byte more than the data area, because the kernel puts the completion code in front
        // of the data.
        unsigned char response[ResponseArea + 1];
        ipmi_addr from{};
        ipmi_recv received{};
        received.addr = reinterpret_cast<unsigned char*>(&from);
        received.addr_len = sizeof from;
        received.msg.data = response;
        received.msg.data_len = sizeof response;
        // With the TRUNC request an oversized message is cut to the buffer and taken off the queue
        // although the call reports EMSGSIZE, so that error still leaves an answer to use.
        if (ioctl(fd_, IPMICTL_RECEIVE_MSG_TRUNC, &received) < 0 && errno != EMSGSIZE)
            return false;
        if (received.recv_type != IPMI_RESPONSE_RECV_TYPE || received.msgid != sequence_)
            continue;
        const size_t length = std::min<size_t>(received.msg.data_len, sizeof response);
        if (length < 1)
            return false; // not even a completion code
        answer.completionCode = response[0];
        // Received bytes 00 20 01 become completion code 0 and the data 20 01.
        answer.data.assign(response + 1, response + length);
        return true;
    }
    return false;
}

} // namespace bmc
