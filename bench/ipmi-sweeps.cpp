// Sensor discovery and one sweep of each category through the IPMI exports, on the
// machine TAMRIN_MACHINE names, printing how many requests each step sent: the lines
// "> ..." that the simulated BMC appends to the TAMRIN_TRANSCRIPT file. Discovery runs
// inside the first GetIpmiInfo, so a step "first fans" (discovery and a fan sweep) comes
// before a fan sweep alone; scripts/bench takes the difference.
//
// Output: one line per step, "STEP REQUESTS QUANTITY" (QUANTITY: the record's count).
#include "Tamrin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

long requestsSoFar(const char* transcript)
{
    std::ifstream file(transcript);
    std::string line;
    long count = 0;
    while (std::getline(file, line))
        if (line.compare(0, 1, ">") == 0)
            ++count;
    return count;
}

template <typename Record> int sweep(unsigned long command)
{
    std::vector<Record> record(1);
    std::memset(record.data(), 0, sizeof(Record));
    GetIpmiInfo(command, record.data());
    return record[0].quantity;
}

int thresholds()
{
    std::vector<SensorThresholdInformation> record(1);
    std::memset(record.data(), 0, sizeof(SensorThresholdInformation));
    GetAllThresholdInfo(record.data());
    return record[0].quantity;
}

struct Step {
    const char* name;
    int (*run)();
};

const Step steps[] = {
    {"support", [] { return IsIpmiSupport(); }},
    {"first-fans", [] { return sweep<FanInformation>(INFO_FAN); }},
    {"fans", [] { return sweep<FanInformation>(INFO_FAN); }},
    {"voltages", [] { return sweep<VoltageInformation>(INFO_VOLTAGE); }},
    {"temperatures", [] { return sweep<TemperatureInformation>(INFO_TEMPERATURE); }},
    {"thresholds", thresholds},
};

} // namespace

int main()
{
    const char* transcript = std::getenv("TAMRIN_TRANSCRIPT");
    if (!transcript || !std::getenv("TAMRIN_MACHINE")) {
        std::fprintf(stderr, "ipmi-sweeps: set TAMRIN_MACHINE and TAMRIN_TRANSCRIPT\n");
        return 2;
    }
    long before = requestsSoFar(transcript);
    for (const Step& step : steps) {
        const int quantity = step.run();
        const long after = requestsSoFar(transcript);
        std::printf("%s %ld %d\n", step.name, after - before, quantity);
        before = after;
    }
    return 0;
}
