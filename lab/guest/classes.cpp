// The IPMI core's exported classes reached through dlopen, as an agent without the
// library at link time reaches them: every member by its decorated name, called with the
// object as its first argument (the Itanium C++ ABI of both builds), each object in
// static storage of its class's size. Built without the C++ runtime, so that check.c's
// program links as C.
#include "classes.h"

#include "IPMI/Sensor.h"

#include <cstring>
#include <dlfcn.h>

namespace {

using Construct = void (*)(void* object);
using Query = int (*)(void* object);
using Send = int (*)(IPMIbase* object, IMBPREQUESTDATA* request, int wait,
                     unsigned char* response, int* length, unsigned char* completion);
using RepositoryInfo = int (*)(Sensor* object, int& records, int& version);
using Count = int (*)(Sensor* object, int records);

enum Member {
    BaseConstruct, BaseDestroy, InitIpmiBase, IsInitOK, SendTimedImbpRequest, SensorConstruct,
    SensorDestroy, GetSDRRepositoryInfo, GetSensorNumbers, GetTemSensorsInfo,
    GetVoltSensorsInfo, GetFanSensorsInfo,
};

struct {
    const char* name;
    void* address;
} members[] = {
    /* BaseConstruct */ {"_ZN8IPMIbaseC1Ev", nullptr},
    /* BaseDestroy */ {"_ZN8IPMIbaseD1Ev", nullptr},
    /* InitIpmiBase */ {"_ZN8IPMIbase12InitIpmiBaseEv", nullptr},
    /* IsInitOK */ {"_ZN8IPMIbase8IsInitOKEv", nullptr},
    /* SendTimedImbpRequest */
    {"_ZN8IPMIbase20SendTimedImbpRequestEP15IMBPREQUESTDATAiPhPiS2_", nullptr},
    /* SensorConstruct */ {"_ZN6SensorC1Ev", nullptr},
    /* SensorDestroy */ {"_ZN6SensorD1Ev", nullptr},
    /* GetSDRRepositoryInfo */ {"_ZN6Sensor20GetSDRRepositoryInfoERiS0_", nullptr},
    /* GetSensorNumbers */ {"_ZN6Sensor16GetSensorNumbersEi", nullptr},
    /* GetTemSensorsInfo */ {"_ZN6Sensor17GetTemSensorsInfoEi", nullptr},
    /* GetVoltSensorsInfo */ {"_ZN6Sensor18GetVoltSensorsInfoEi", nullptr},
    /* GetFanSensorsInfo */ {"_ZN6Sensor17GetFanSensorsInfoEi", nullptr},
};

template <typename Function> Function member(Member which)
{
    return reinterpret_cast<Function>(members[which].address);
}

alignas(IPMIbase) unsigned char baseStorage[sizeof(IPMIbase)];
alignas(Sensor) unsigned char sensorStorage[sizeof(Sensor)];

} // namespace

extern "C" int classesResolve(void* library, const char** missing)
{
    for (auto& found : members) {
        found.address = dlsym(library, found.name);
        if (!found.address) {
            *missing = found.name;
            return -1;
        }
    }
    return 0;
}

extern "C" void classesRequest(CoreRequest* request)
{
    member<Construct>(BaseConstruct)(baseStorage);
    IPMIbase* base = reinterpret_cast<IPMIbase*>(baseStorage);
    request->init = member<Query>(InitIpmiBase)(base);
    request->initOK = member<Query>(IsInitOK)(base);
    IMBPREQUESTDATA data = {request->cmd, 0x20, IPMIbase::PUBLIC_BUS, request->netFn,
                            IPMIbase::BMC_LUN, nullptr, 0};
    request->length = -5;
    request->completion = 0x77;
    std::memset(base->ResponseBuffer, 0, 256);
    request->result = member<Send>(SendTimedImbpRequest)(base, &data, 3000, base->ResponseBuffer, &request->length,
                                  &request->completion);
    std::memcpy(request->response, base->ResponseBuffer, sizeof request->response);
    member<Construct>(BaseDestroy)(base);
}

extern "C" void classesWalk(Walk* walk)
{
    std::memset(walk, 0, sizeof *walk);
    member<Construct>(SensorConstruct)(sensorStorage);
    Sensor* sensor = reinterpret_cast<Sensor*>(sensorStorage);
    walk->initOK = member<Query>(IsInitOK)(sensor);
    int version = 0;
    walk->info = member<RepositoryInfo>(GetSDRRepositoryInfo)(sensor, walk->records, version);
    walk->walk = walk->records > 0 ? member<Count>(GetSensorNumbers)(sensor, walk->records) : -1;
    for (int i = 0; walk->walk == 0 && i < walk->records; ++i) {
        const SensorDescription& found = sensor->SensorsInformation[i];
        if (found.SensorNumbers == 0 && found.IDString[0] == '\0')
            continue;
        if (walk->count == int(sizeof walk->sensors / sizeof walk->sensors[0]))
            break;
        WalkedSensor& into = walk->sensors[walk->count++];
        into.number = found.SensorNumbers;
        into.type = found.SensorType;
        into.entity = found.SensorEntityID;
        std::memcpy(into.name, found.IDString, sizeof into.name);
        into.name[sizeof into.name - 1] = '\0';
    }
    if (walk->walk == 0) {
        member<Count>(GetTemSensorsInfo)(sensor, walk->records);
        member<Count>(GetVoltSensorsInfo)(sensor, walk->records);
        member<Count>(GetFanSensorsInfo)(sensor, walk->records);
        walk->temperatures = sensor->TSInfo.quantity;
        walk->voltages = sensor->VSInfo.quantity;
        walk->fans = sensor->FSInfo.quantity;
    }
    member<Construct>(SensorDestroy)(sensor);
}
