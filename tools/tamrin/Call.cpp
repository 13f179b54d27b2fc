#include "Call.h"

#include "BmcFacade.h"
#include "Exports.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const RecordType OutcomeType = {"Outcome", sizeof(Outcome), {
    Field{"result", "Result", Kind::Int, offsetof(Outcome, result), sizeof(int)},
}};

void settle(Section& section, const Problem& fallback)
{
    if (section.result == 0)
        return;
    section.status = Section::Unreadable;
    if (section.result == 1) {
        section.problems.push_back({section.call, "refused: another call of the library is "
                                                  "still running", "try again"});
        return;
    }
    bool failing = false;
    for (const Problem& problem : section.problems)
        failing = failing || problem.fails;
    if (!failing)
        section.problems.push_back(fallback);
}

bool ipmiPresent(Context& context)
{
    const auto probe = context.library.function<exports::IsIpmiSupport>("IsIpmiSupport");
    if (!probe)
        return false;
    LibraryCall guard;
    return probe() == 1;
}

namespace {

// The nodes the library's driver opens, in its order: the vendor driver's, then the
// kernel's standard device under the names device managers have given it.
const char* const IpmiDevices[] = {"/dev/ipmi", "/dev/ipmi0", "/dev/ipmi/0", "/dev/ipmidev/0"};

} // namespace

// On this machine the device is tried the way the library opens it; a simulated
// machine's reasons stay inside the library.
Problem bmcProblem(const Context& context)
{
    Problem problem{"/dev/ipmi", "no BMC answered",
                    "load the ipmi_si and ipmi_devintf kernel modules, and run as root"};
    if (!context.machine.empty())
        return problem;
    for (const char* path : IpmiDevices) {
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd); // the device is there: the BMC behind it did not answer
            problem.source = path;
            return problem;
        }
        if (errno != ENOENT) {
            problem.source = path;
            problem.reason = std::strerror(errno);
            if (errno == EACCES || errno == EPERM)
                problem.advice = "run as root";
            return problem;
        }
    }
    problem.reason = "no IPMI device (none of /dev/ipmi, /dev/ipmi0, /dev/ipmi/0, /dev/ipmidev/0)";
    return problem;
}

// With a BMC that answers, it refused the request (a watchdog fed before it was armed
// answers 0x80).
Problem changeProblem(Context& context)
{
    if (!ipmiPresent(context))
        return bmcProblem(context);
    return {"BMC", "the request was refused",
            "check the values given; a watchdog is fed only once it is armed"};
}

Section facadeSection(Context& context, const char* key, const char* title, const char* member,
                      const std::string& callText, const RecordType& type,
                      const std::function<int(bmc::Facade&, unsigned char*)>& run)
{
    Section section(key, title, member, callText, type);
    bmc::Facade facade(context.library);
    std::string why;
    if (!facade.open(why)) {
        if (!facade.available(why)) {
            section.status = Section::Unavailable;
            section.exportName = "IPMIsupport"; // the whole class is missing
            return section;
        }
        section.result = -1;
    } else {
        section.result = run(facade, section.data());
    }
    settle(section, section.result == -1 && &type == &OutcomeType ? changeProblem(context)
                                                                : bmcProblem(context));
    return section;
}

int finish(Context& context, Document& document, bool unavailableCounts)
{
    document.context(context.library.path(), context.machine);
    document.print();
    if (const auto release = context.library.function<exports::release>("release")) {
        LibraryCall guard;
        release();
    }
    return document.status(unavailableCounts);
}
