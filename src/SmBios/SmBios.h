// The SMBIOS (or older DMI) structure table of this machine, copied once from physical
// memory, and the questions the library asks of it.
#ifndef TAMRIN_SMBIOS_H
#define TAMRIN_SMBIOS_H

#include "SmBios/BiosDataItem.h"
#include "SmBios/EntryPoint.h"
#include "export.h"

#include <cstdint>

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

    // Finds and copies the table from physical memory; failure shows as InitOK 0.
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
    void ReadTable();
    bool FindEntryPoint(const char* scan, unsigned scanned);
    bool CopyTable(int device, uint32_t address);
    unsigned StructureCount() const;
    BiosDataItem* SelectBoard();
    BiosDataItem* ItemOfType(unsigned char type);
    int CopyString(unsigned char type, unsigned offset, char* result, unsigned int length);
};

// Writes `number` as decimal text; `radix` is ignored.
char* itoa(int number, char* result, int radix);

#endif
