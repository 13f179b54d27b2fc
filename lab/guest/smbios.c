/* SMBIOS identity against dmidecode. */
#include "check.h"
#include "info-commands.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Field {
    const char* keyword; /* dmidecode -s */
    size_t offset;
    size_t size;
};

static const struct Field boardFields[] = {
    {"baseboard-manufacturer", offsetof(BaseBoardInformation, Manufacturer), 32},
    {"baseboard-product-name", offsetof(BaseBoardInformation, ProductName), 32},
    {"baseboard-serial-number", offsetof(BaseBoardInformation, SerialNo), 16},
    {"bios-vendor", offsetof(BaseBoardInformation, RomVendor), 32},
    {"bios-version", offsetof(BaseBoardInformation, RomVersion), 32},
    {"bios-release-date", offsetof(BaseBoardInformation, RomReleaseDate), 16},
};

static const struct Field systemFields[] = {
    {"system-manufacturer", offsetof(SysInformation, manufacturer), 32},
    {"system-product-name", offsetof(SysInformation, SysProductName), 32},
    {"system-version", offsetof(SysInformation, version), 16},
};

/* Each field holds what dmidecode prints, cut to the field less its terminator. */
static void compareFields(const unsigned char* record, const struct Field* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        char peer[256];
        const char* set = labSetting(fields[i].keyword);
        if (!expect(dmidecode(fields[i].keyword, peer, sizeof peer) == 0, "dmidecode -s %s failed",
                    fields[i].keyword))
            return;
        /* The peer must see what the lab set, or the comparison proves nothing. */
        if (!expect(set && strcmp(peer, set) == 0, "dmidecode -s %s gives '%s', the lab set '%s'",
                    fields[i].keyword, peer, set ? set : "(nothing)"))
            return;
        const char* field = (const char*)record + fields[i].offset;
        const size_t length = strnlen(field, fields[i].size);
        size_t wanted = strlen(peer);
        if (wanted > fields[i].size - 1)
            wanted = fields[i].size - 1;
        expect(length == wanted && memcmp(field, peer, wanted) == 0,
               "%s: the library gives '%.*s', dmidecode '%.*s'", fields[i].keyword, (int)length,
               field, (int)wanted, peer);
    }
}

/* What the kernel found at the firmware's entry point: "_SM_" for SMBIOS 2.x. */
static int kernelSeesSmAnchor(void)
{
    char anchor[4] = {0};
    FILE* file = fopen("/sys/firmware/dmi/tables/smbios_entry_point", "rb");
    if (!file)
        return -1;
    const size_t length = fread(anchor, 1, sizeof anchor, file);
    fclose(file);
    return length == 4 && memcmp(anchor, "_SM_", 4) == 0;
}

void smbiosSupport(void)
{
    const int firmware = kernelSeesSmAnchor();
    if (!expect(firmware == 1, "the kernel does not show an SMBIOS 2.x entry point (%d)", firmware))
        return;
    expect(tamrin.IsSmBiosSupport() == 1,
           "IsSmBiosSupport gives 0 where the firmware has \"_SM_\"");
}

void smbiosBoard(void)
{
    unsigned char* block = fenced(sizeof(BaseBoardInformation));
    BaseBoardInformation* board = (BaseBoardInformation*)(block + GUARD);
    const int result = tamrin.GetInfo(INFO_BASEBOARD, board);
    if (expect(result == 0, "GetInfo(INFO_BASEBOARD) gives %d", result)) {
        compareFields((const unsigned char*)board, boardFields,
                      sizeof boardFields / sizeof boardFields[0]);
        expect(isZero(board->AssetTag, sizeof board->AssetTag), "AssetTag was written");
        expect(isZero(board->RevisionLevel, sizeof board->RevisionLevel),
               "RevisionLevel was written");
    }
    expect(fencesIntact(block, sizeof *board), "GetInfo(INFO_BASEBOARD) wrote outside the record");
    free(block);
}

void smbiosSystem(void)
{
    unsigned char* block = fenced(sizeof(SysInformation));
    SysInformation* system = (SysInformation*)(block + GUARD);
    const int result = tamrin.GetInfo(INFO_SYSTEM, system);
    if (expect(result == 0, "GetInfo(INFO_SYSTEM) gives %d", result))
        compareFields((const unsigned char*)system, systemFields,
                      sizeof systemFields / sizeof systemFields[0]);
    expect(fencesIntact(block, sizeof *system), "GetInfo(INFO_SYSTEM) wrote outside the record");
    free(block);
}

/* After release the table is read again from physical memory, with the same answers. */
void smbiosAfterRelease(void)
{
    SysInformation before, after;
    memset(&before, 0, sizeof before);
    memset(&after, 0, sizeof after);
    expect(tamrin.GetInfo(INFO_SYSTEM, &before) == 0, "GetInfo(INFO_SYSTEM) failed before release");
    expect(tamrin.release() == 0, "release did not give 0");
    expect(tamrin.IsSmBiosSupport() == 1, "IsSmBiosSupport gives 0 after release");
    expect(tamrin.GetInfo(INFO_SYSTEM, &after) == 0, "GetInfo(INFO_SYSTEM) failed after release");
    expect(memcmp(&before, &after, sizeof before) == 0, "the system record changed across release");
}

/* Every command on the record it names, on the real machine: it stays in its record. */
void everyCommandStaysInItsRecord(void)
{
    for (size_t i = 0; i < sizeof InfoCommands / sizeof InfoCommands[0]; ++i) {
        unsigned char* block = fenced(InfoCommands[i].size);
        const int result = tamrin.GetInfo(InfoCommands[i].command, block + GUARD);
        expect(result == 0, "GetInfo(0x%08lx) gives %d on a machine with an SMBIOS table",
               InfoCommands[i].command, result);
        expect(fencesIntact(block, InfoCommands[i].size), "GetInfo(0x%08lx) wrote outside its record",
               InfoCommands[i].command);
        free(block);
    }
}
