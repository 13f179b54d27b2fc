// The IPMI core's exported classes reached through dlopen, as an agent without the
// library at link time reaches them: every member by its decorated name, called with the
// object as its first argument (the Itanium C++ ABI of both builds), each object in
// static storage of its class's size. Built without the C++ runtime, so that check.c's
// program links as C.
#include "classes.h"

#include "IPMI/IPMIsupport.h"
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
using Text = int (*)(void* object, char* result);

// The values index members, so both lists must keep the same order. A name added to one alone
// shifts the later entries, and member() would then call a different function without any compile
// error.
enum Member {
    BaseConstruct, BaseDestroy, InitIpmiBase, IsInitOK, SendTimedImbpRequest, SensorConstruct,
    SensorDestroy, GetSDRRepositoryInfo, GetSensorNumbers, GetTemSensorsInfo,
    GetVoltSensorsInfo, GetFanSensorsInfo, SupportConstruct, SupportDestroy, GetFRUInfo,
    GetBoardManufacturer, GetBoardProductName, GetBoardSerialNumber, GetBoardPartNumber,
    GetChassisPartNumber, GetChassisSerialNumber, GetProductManufacturerName, GetProductName,
    GetProductPartName, GetProductVersion, GetProductSerialNumber, GetProductAssertTag,
};

// The names encode class, member and parameter types: in _ZN6Sensor16GetSensorNumbersEi, 6 and 16
// are the lengths of the two names and the final i is an int parameter. C1 marks a constructor and
// D1 a destructor of a complete object. A changed signature in the library therefore changes the
// name, and the lookup fails. Addresses stay null until classesResolve fills them.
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
    /* SupportConstruct */ {"_ZN11IPMIsupportC1Ev", nullptr},
    /* SupportDestroy */ {"_ZN11IPMIsupportD1Ev", nullptr},
    /* GetFRUInfo */ {"_ZN11IPMIsupport10GetFRUInfoEv", nullptr},
    /* GetBoardManufacturer */ {"_ZN11IPMIsupport20GetBoardManufacturerEPc", nullptr},
    /* GetBoardProductName */ {"_ZN11IPMIsupport19GetBoardProductNameEPc", nullptr},
    /* GetBoardSerialNumber */ {"_ZN11IPMIsupport20GetBoardSerialNumberEPc", nullptr},
    /* GetBoardPartNumber */ {"_ZN11IPMIsupport18GetBoardPartNumberEPc", nullptr},
    /* GetChassisPartNumber */ {"_ZN11IPMIsupport20GetChassisPartNumberEPc", nullptr},
    /* GetChassisSerialNumber */ {"_ZN11IPMIsupport22GetChassisSerialNumberEPc", nullptr},
    /* GetProductManufacturerName */
    {"_ZN11IPMIsupport26GetProductManufacturerNameEPc", nullptr},
    /* GetProductName, of FRU itself */ {"_ZN3FRU14GetProductNameEPc", nullptr},
    /* GetProductPartName */ {"_ZN11IPMIsupport18GetProductPartNameEPc", nullptr},
    /* GetProductVersion */ {"_ZN11IPMIsupport17GetProductVersionEPc", nullptr},
    /* GetProductSerialNumber */ {"_ZN11IPMIsupport22GetProductSerialNumberEPc", nullptr},
    /* GetProductAssertTag */ {"_ZN11IPMIsupport19GetProductAssertTagEPc", nullptr},
};

// The caller picks the function type and nothing checks it against the decorated name, so it must
// match the member's real parameters, with the object first.
template <typename Function> Function member(Member which)
{
    return reinterpret_cast<Function>(members[which].address);
}

// Each call of a function below constructs in the same bytes and destroys before it returns, so
// only one object of a class lives at a time. The storage isn't cleared in between: a constructor
// starts on what the previous object left.
alignas(IPMIbase) unsigned char baseStorage[sizeof(IPMIbase)];
alignas(Sensor) unsigned char sensorStorage[sizeof(Sensor)];
alignas(IPMIsupport) unsigned char supportStorage[sizeof(IPMIsupport)];

// The accessor of each FRU text (classes.h), in the order of FruText.
const Member fruAccessors[FRU_TEXTS] = {
    /* FRU_BOARD_MANUFACTURER */ GetBoardManufacturer,
    /* FRU_BOARD_PRODUCT */ GetBoardProductName,
    /* FRU_BOARD_SERIAL */ GetBoardSerialNumber,
    /* FRU_BOARD_PART */ GetBoardPartNumber,
    /* FRU_CHASSIS_PART */ GetChassisPartNumber,
    /* FRU_CHASSIS_SERIAL */ GetChassisSerialNumber,
    /* FRU_PRODUCT_MANUFACTURER */ GetProductManufacturerName,
    /* FRU_PRODUCT_NAME */ GetProductName,
    /* FRU_PRODUCT_PART */ GetProductPartName,
    /* FRU_PRODUCT_VERSION */ GetProductVersion,
    /* FRU_PRODUCT_SERIAL */ GetProductSerialNumber,
    /* FRU_PRODUCT_ASSET_TAG */ GetProductAssertTag,
};

} // namespace

// Stops at the first name that isn't found, which leaves the later addresses null. The other
// functions may be called only after this has returned 0. On success `missing` is not written; on
// failure it points to a literal of the table and needs no freeing.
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

// The caller sets netFn and cmd; the other fields are written here. The request is sent even when
// the initialisation failed, because the checks without a BMC need to see how the send itself
// fails.
extern "C" void classesRequest(CoreRequest* request)
{
    member<Construct>(BaseConstruct)(baseStorage);
    IPMIbase* base = reinterpret_cast<IPMIbase*>(baseStorage);
    request->init = member<Query>(InitIpmiBase)(base);
    request->initOK = member<Query>(IsInitOK)(base);
    // The request carries no data bytes, hence the null pointer and the length 0.
    IMBPREQUESTDATA data = {request->cmd, 0x20, IPMIbase::PUBLIC_BUS, request->netFn,
                            IPMIbase::BMC_LUN, nullptr, 0};
    // A completion code of 0 means success, so a zero start value would make a call that stored
    // nothing look like one that was answered.
    request->length = -5;
    request->completion = 0x77;
    // Clears the answer of an earlier request, which may still lie in the reused storage.
    std::memset(base->ResponseBuffer, 0, 256);
    request->result = member<Send>(SendTimedImbpRequest)(base, &data, 3000, base->ResponseBuffer, &request->length,
                                  &request->completion);
    // Copies the full 256 bytes whatever the length says, and before the destructor ends the
    // object that owns the buffer.
    std::memcpy(request->response, base->ResponseBuffer, sizeof request->response);
    member<Construct>(BaseDestroy)(base);
}

// Clearing the result first gives each early failure a defined outcome: the counts and quantities
// not reached stay 0.
extern "C" void classesWalk(Walk* walk)
{
    std::memset(walk, 0, sizeof *walk);
    member<Construct>(SensorConstruct)(sensorStorage);
    Sensor* sensor = reinterpret_cast<Sensor*>(sensorStorage);
    // IsInitOK is a member of IPMIbase, and the object passes through void* without any
    // adjustment. This works because the base part lies at the start of the Sensor; the same holds
    // for the IPMIsupport in classesFru.
    walk->initOK = member<Query>(IsInitOK)(sensor);
    int version = 0;
    walk->info = member<RepositoryInfo>(GetSDRRepositoryInfo)(sensor, walk->records, version);
    // With no records there is nothing to walk, and -1 keeps the steps below from running as if
    // the walk had succeeded.
    walk->walk = walk->records > 0 ? member<Count>(GetSensorNumbers)(sensor, walk->records) : -1;
    // Runs over records, not sensors: with 5 records of which 3 describe sensors, i reaches 4 and
    // count ends at 3. An entry is skipped only if both number and name are empty, since 0 is a
    // valid sensor number.
    for (int i = 0; walk->walk == 0 && i < walk->records; ++i) {
        const SensorDescription& found = sensor->SensorsInformation[i];
        if (found.SensorNumbers == 0 && found.IDString[0] == '\0')
            continue;
        // The result has room for 16 sensors; a further one ends the loop, so count never passes
        // 16.
        if (walk->count == int(sizeof walk->sensors / sizeof walk->sensors[0]))
            break;
        WalkedSensor& into = walk->sensors[walk->count++];
        into.number = found.SensorNumbers;
        into.type = found.SensorType;
        into.entity = found.SensorEntityID;
        // Takes the whole field and then ends it by force, so a name that fills it is cut to 63
        // characters.
        std::memcpy(into.name, found.IDString, sizeof into.name);
        into.name[sizeof into.name - 1] = '\0';
    }
    // The three calls' own results are ignored; the quantities they leave in the object are what
    // the caller compares.
    if (walk->walk == 0) {
        member<Count>(GetTemSensorsInfo)(sensor, walk->records);
        member<Count>(GetVoltSensorsInfo)(sensor, walk->records);
        member<Count>(GetFanSensorsInfo)(sensor, walk->records);
        walk->temperatures = sensor->TSInfo.quantity;
        walk->voltages = sensor->VSInfo.quantity;
        walk->fans = sensor->FSInfo.quantity;
    }
    // A destructor has the same shape as a constructor here, one object pointer and no result, so
    // Construct serves for both.
    member<Construct>(SensorDestroy)(sensor);
}

// The accessors are called even when GetFRUInfo failed, and each result is kept beside its text
// for the caller to judge. A text that its accessor doesn't write stays empty.
extern "C" void classesFru(Fru* fru)
{
    std::memset(fru, 0, sizeof *fru);
    member<Construct>(SupportConstruct)(supportStorage);
    IPMIsupport* support = reinterpret_cast<IPMIsupport*>(supportStorage);
    fru->initOK = member<Query>(IsInitOK)(support);
    fru->info = member<Query>(GetFRUInfo)(support);
    for (int i = 0; i < FRU_TEXTS; ++i) {
        // The facade has no GetProductName: FRU's own, on the facade's member.
        void* object = fruAccessors[i] == GetProductName ? static_cast<void*>(&support->fru)
                                                         : static_cast<void*>(support);
        fru->result[i] = member<Text>(fruAccessors[i])(object, fru->text[i]);
    }
    member<Construct>(SupportDestroy)(support);
}
