// The SMBIOS (or older DMI) structure table of this machine, copied once from the first
// of its sources that has it (SmBios/TableSource.h), and the questions the library asks
// of it.
#ifndef TAMRIN_SMBIOS_H
#define TAMRIN_SMBIOS_H

#include "SmBios/BiosDataItem.h"
#include "SmBios/EntryPoint.h"
#include "SmBios/LocalMemInfo.h"
#include "export.h"

#include <cstdint>

namespace tamrin::smbios {
struct Lookup;
}

class TAMRIN_API SmBios {
public:
    // Structure types, by their SMBIOS numbers.
    enum {
        TYPE_BIOS_INFO = 0,
        TYPE_SYSTEM_INFO = 1,
        TYPE_BASE_BOARD = 2,
        TYPE_SYSTEM_ENCLOSURE = 3,
        TYPE_PROCESSOR_INFO = 4,
        TYPE_MEMORY_CONTROLLER = 5,
        TYPE_MEMORY_MODULE = 6,
        TYPE_CACHE_INFO = 7,
        TYPE_PORT_CONNECTOR_INFO = 8,
        TYPE_SYSTEM_SLOTS = 9,
        TYPE_ON_BOARD_DEVICE_INFO = 10,
        TYPE_OEM_STRINGS = 11,
        TYPE_SYSTEM_CONFIGURE_OPTION = 12,
        TYPE_BIOS_LANGUAGE_INFO = 13,
        TYPE_GROUP_ASSOCIATIONS = 14,
        TYPE_SYSTEM_EVENT_LOG = 15,
        TYPE_PHSICAL_MEMORY_ARRAY = 16,
        TYPE_MEMORY_DEVICE = 17,
        TYPE_MEMEORY_ARRAY_MAPPED_ADDR = 19,
        TYPE_MEMEORY_DEVICE_MAPPED_ADDR = 20,
        TYPE_BUILDING_IN_POINTING_DEVICE = 21,
        TYPE_PORTABLE_BATTERY = 22,
        TYPE_SYSTEM_RESET = 23,
        TYPE_HARDWARE_SEQURITY = 24,
        TYPE_SYSTEM_POWER_CONTROL = 25,
        TYPE_VOLTAGE_PROBE = 26,
        TYPE_COOLING_DEVICE = 27,
        TYPE_TEMPERATURE_PROBE = 28,
        TYPE_ELECTRICAL_CURRENT_PROBE = 29,
        TYPE_OUT_OF_BAND_REMOTE_ACCESS = 30,
        TYPE_BIS_ENTRY_POINT = 31,
        TYPE_SYSTEM_BOOT_INFO = 32,
        TYPE_BIT64_MEMORY_ERROR_INFO = 33,
        TYPE_MANAGEMENT_DEVICE = 34,
        TYPE_MANAGEMENT_DEVICE_COMPONENT = 35,
        TYPE_MANAGEMENT_DEVICE_THRESHOLD = 36,
        TYPE_MEMORY_CHANNEL = 37,
        TYPE_IPMI_DEVICE_INFO = 38,
        TYPE_SYSTEM_POWER_SUPPLY = 39,
        TYPE_INACTIVE = 126,
        TYPE_END_OF_TABLE = 127,
    };

    // Probe locations; callers pass them as selection masks.
    enum {
        TnV_OTHER = 1,
        TnV_UNKNOWN = 2,
        TnV_PROCESSOR = 3,
        TnV_DISK = 4,
        TnV_PERIPHERAL_BAY = 5,
        TnV_SYSTEM_MANAGEMENT_MODULE = 6,
        TnV_MOTHER_BOARD = 7,
        TnV_MEMORY = 8,
        TnV_PROCESSOR_MODULE = 9,
        TnV_POWER_UNIT = 10,
        TnV_ADDIN_CARD = 11,
        TnV_FRONT_PANEL_BOARD = 12,
        TnV_BACK_PANEL_BOARD = 13,
        TnV_POWER_SYSTEM_BOARD = 14,
        TnV_DRIVE_BACK_PLANE = 15,
    };

    // Power-supply kinds; callers pass them as selection masks.
    enum {
        PS_OTHER = 1,
        PS_UNKNOWN = 2,
        PS_LINEAR = 3,
        PS_SWITCHING = 4,
        PS_BATTERY = 5,
        PS_UPS = 6,
        PS_CONVERTER = 7,
        PS_REGULATOR = 8,
    };

    // Finds and copies the table; failure shows as InitOK 0. A 64-bit entry point, which
    // has no record here, sets MatchSMBIOS and carries its version, the table's length
    // and its structures through the end-of-table one into SmBiosEntry.
    SmBios();
    // A reader that holds no table: InitOK 1, and every lookup finds nothing.
    explicit SmBios(char* FileName);
    ~SmBios();
    SmBios(const SmBios&) = delete;
    SmBios& operator=(const SmBios&) = delete;

    // A new item for the n-th structure of `type` (n from 1), or null; the caller
    // deletes it. Type 0 gives the first BIOS structure whatever n says.
    BiosDataItem* GetItem(unsigned char type, unsigned char n);

    // Identification strings. Each copies at most length - 1 characters into `result`
    // without a terminator and returns 0, or returns -1 leaving `result` untouched.
    int GetBiosVendor(char* result, unsigned int length);
    int GetBiosVersion(char* result, unsigned int length);
    int GetBiosReleaseDate(char* result, unsigned int length);
    int GetSysManufacturer(char* result, unsigned int length);
    int GetSysProductname(char* result, unsigned int length);
    int GetSysVersion(char* result, unsigned int length);
    int GetSystemSerialNumber(char* result, unsigned int length);
    int GetBoardManufacturer(char* result, unsigned int length);
    int GetBoardProduct(char* result, unsigned int length);
    int GetBoardVersion(char* result, unsigned int length);
    int GetBoardSerialNo(char* result, unsigned int length);
    int GetBoardAssetTag(char* result, unsigned int length);

    // Processors (type 4) and their caches (type 7). Processors are counted from 1,
    // caches by level from 0. Coded texts are written whole with their NUL; string
    // copies take at most length - 1 characters and write no terminator.
    int GetProcessorQuantity();        // populated sockets with a known state
    int GetProcessorVirtualQuantity(); // processor structures, up to 16
    int GetProcessorFamily(int n, char* result);
    int GetProcessorManufacturer(int n, char* result, unsigned int length);
    int GetProcessorVersion(int n, char* result, unsigned int length);
    int GetProcessorSerialNo(int n, char* result, unsigned int length);
    int GetProcessorVoltage(int n, char* result);
    int GetProcessorExternalClock(int n, char* result);
    int GetProcessorMaxSpeed(int n, char* result);
    int GetProcessorCurrentSpeed(int n, char* result);
    int GetProcessorStatus(int n, char* result); // the raw status byte into result[0]
    int GetCacheDesignation(int CpuIndex, int Cacheindex, char* result, unsigned int length);
    int GetCacheMaxSize(int CpuIndex, int Cacheindex, char* result);
    int GetCacheInstalledSize(int CpuIndex, int Cacheindex, char* result);
    int GetCacheSpeed(int CpuIndex, int Cacheindex, char* result);

    // Memory: the controller (type 5) and its modules (type 6), named by handle, and
    // the memory devices (type 17), named by their ordinal from 1.
    int ExistMemCtl();
    int ExistMemModule();
    int ExistMemDev();
    int GetValidMemModuleHandle(int n);
    int GetMemModuleQuantity();
    int GetMemModuleSize(int handle, char* result);
    int GetMemModuleSpeed(int handle, char* result);
    int GetMemModuleType(int handle, char* result);
    int GetMemBankConnector(int handle);
    int GetMemModuleLocate(int handle, char* result, unsigned int length);
    int GetMemDevSize(int n, char* result); // 0 a size, 1 empty or unknown, -1 missing
    int GetMemDevSize(int n);               // MB
    int GetMemDevType(int n, char* result);
    int GetMemDevTypeDetail(int n, char* result); // appends to result
    int GetMemDevSpeed(int n, char* result);
    int GetMemDevManufacturer(int n, char* result, unsigned int length);
    int GetMemDevLocator(int n, char* result, unsigned int length);
    int GetProperMemDev(char* name); // trims name in place
    int GetMemoryTotalSize();        // MB, as a 16-bit count
    int GetMemoryInformation(LocalMemInfo* buffer);

    // Ports (type 8).
    int GetPortQuantity();
    int GetPortType(int n, char* result);
    int GetPortDecription(int n, char* result, unsigned int length);

    // Power supplies (type 39), picked by a mask of PS_ kinds.
    int GetPSQuantity(int type);
    int GetPSRedundantQuantity();
    int GetPSManufacturer(int type, int n, char* result, unsigned int length);
    int GetPSDeviceName(int type, int n, char* result, unsigned int length);
    int GetPSSerialNo(int type, int n, char* result, unsigned int length);
    int GetPSStatus(int type, int n, char* result);
    int GetPSBiosEnable();

    // Cooling devices (type 27).
    int GetFanQuantity();
    int GetFanStatus(int n, char* result);
    int GetFanDescription(int n, char* result);
    int GetFanSpeed(int n, char* result);

    // On-board devices (type 10), numbered on through all their structures.
    int GetOnBoardDevQuantity();
    int GetOnBoardDevBiosEnable(int n, int& result);
    int GetOnBoardDevType(int n, char* result);
    int GetOnBoardDevDescription(int n, char* result); // the caller's buffer must hold it

    // Voltage (type 26) and temperature (type 28) probes: the first whose location
    // and status byte has every bit of `type` set.
    int GetVoltageProbeQuantity();
    int GetVoltageDescription(int type, char* result, unsigned int length);
    int GetVoltageStatus(int type, char* result);
    int GetVoltageCurrent(int type, char* result);
    int GetVoltageMax(int type, char* result);
    int GetVoltageMin(int type, char* result);
    int GetTemperatureProbeQuantity();
    int GetTemperatureDescription(int type, char* result, unsigned int length);
    int GetTemperatureStatus(int type, char* result);
    int GetTemperatureCurrent(int type, char* result);

    // Removes, in place, every character outside '0' to 'z'.
    static void trim(char* p);

    int InitOK;
    char* BiosData; // BiosDataLength bytes of table, then two zero bytes
    uint16_t BiosDataLength;
    uint8_t MatchSMBIOS;
    uint8_t MatchDMI;
    SmBiosTableEntryPoint SmBiosEntry;
    DMITableEntryPoint DmiEntry;

private:
    friend struct tamrin::smbios::Lookup; // the structure index

    void ReadTable();
    bool FindEntryPoint(const char* scan, unsigned scanned);
    bool CopyTable(int device, uint32_t address);
    unsigned StructureCount() const;
    int CopyString(unsigned char type, unsigned offset, char* result, unsigned int length);
    int GetCacheDesignationPrivate(int handle, char* result, unsigned int length);
    int GetCacheMaxSizePrivate(int handle, char* result);
    int GetCacheInstalledSizePrivate(int handle, char* result);
    int GetCacheSpeedPrivate(int handle, char* result);
};

// Writes `number` as decimal text; `radix` is ignored.
char* itoa(int number, char* result, int radix);

namespace tamrin::smbios {

// Frees the readers' structure indexes once no reader is left (the library's unload).
void ForgetIndexes();

} // namespace tamrin::smbios

#endif
