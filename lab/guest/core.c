/* The IPMI core's classes (classes.cpp) against ipmitool, and the IPMI exports without a
   BMC. */
#include "check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Records the failure itself, so a caller only has to return on 0. The arguments are evaluated
   even when the condition holds, which is why a null name is replaced before it can reach %s. */
int classesFound(void)
{
    return expect(missingClassMember == NULL, "the library does not export %s",
                  missingClassMember ? missingClassMember : "");
}

/* Get Device ID sent by an IPMIbase through "/dev/ipmi", which these kernels offer only as
   their standard device: the answer is the one ipmitool shows. */
void coreDeviceId(void)
{
    static char info[4096];
    struct CoreRequest request = {.netFn = 0x06, .cmd = 0x01};
    if (!classesFound())
        return;
    classesRequest(&request);
    /* The chain stops at the first failure, so ipmitool runs only once the library has given a
       complete answer. The 11 bytes are the answer without its completion code; the fields below
       read up to id[8]. */
    if (!expect(request.init == 0 && request.initOK == 1, "InitIpmiBase gives %d, IsInitOK %d",
                request.init, request.initOK) ||
        !expect(request.result == 0, "SendTimedImbpRequest gives %d", request.result) ||
        !expect(request.completion == 0 && request.length >= 11,
                "Get Device ID: completion code 0x%02x, %d bytes", request.completion,
                request.length) ||
        !expect(capture("ipmitool -I open mc info 2>&1", info, sizeof info) == 0,
                "ipmitool mc info failed: %.200s", info))
        return;
    const unsigned char* id = request.response;
    struct {
        const char* name; /* as ipmitool mc info prints it */
        char value[32];
    } fields[] = {{"Device ID", ""}, {"Device Revision", ""}, {"Firmware Revision", ""},
                  {"IPMI Version", ""}, {"Manufacturer ID", ""}};
    /* Each value is written the way ipmitool prints it, so that the comparison can be one of plain
       text. */
    snprintf(fields[0].value, sizeof fields[0].value, "%u", id[0]);
    snprintf(fields[1].value, sizeof fields[1].value, "%u", id[1] & 0x0Fu);
    /* The top bit of the major number is not part of it, and the minor number is BCD, so it is
       printed in hexadecimal: the bytes 0x82 0x15 give "2.15". */
    snprintf(fields[2].value, sizeof fields[2].value, "%u.%02x", id[2] & 0x7Fu, id[3]);
    /* The low digit is the major version and comes first: 0x51 gives "1.5" and 0x02 gives "2.0". */
    snprintf(fields[3].value, sizeof fields[3].value, "%x.%x", id[4] & 0x0Fu, id[4] >> 4);
    /* A 20-bit number with its lowest byte first, of which the last byte gives only four bits:
       0x34 0x12 0x00 gives 4660. */
    snprintf(fields[4].value, sizeof fields[4].value, "%lu",
             (unsigned long)(id[6] | id[7] << 8 | (id[8] & 0x0F) << 16));
    /* All fields are compared even after a mismatch, but expect keeps the first one, so that is
       the one reported. */
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        char row[256];
        const char* peer = peerValue(info, fields[i].name, row, sizeof row);
        expect(peer && strcmp(peer, fields[i].value) == 0,
               "%s: the library's answer gives %s, ipmitool mc info %s", fields[i].name,
               fields[i].value, peer ? peer : "nothing");
    }
}

/* Compares the whole name, case included, and gives the first match or NULL. The result points
   into the walk and lives no longer than it does. */
static const struct WalkedSensor* walkedSensor(const struct Walk* walk, const char* name)
{
    for (int i = 0; i < walk->count; ++i)
        if (strcmp(walk->sensors[i].name, name) == 0)
            return &walk->sensors[i];
    return NULL;
}

/* Sensor::GetSensorNumbers walks ipmi_sim's repository: the record count ipmitool shows,
   and each of the lab's sensors with its number and entity as ipmitool lists them and
   the type the lab gave it, sorted into the temperature, voltage and fan tables. */
void coreRepository(void)
{
    static char info[4096], list[8192];
    const struct Settings* lab = settings("/lab/ipmi.expect");
    struct Walk walk;
    char row[256];
    if (!classesFound() ||
        !expect(capture("ipmitool -I open sdr info 2>&1", info, sizeof info) == 0,
                "ipmitool sdr info failed: %.200s", info) ||
        !expect(capture("ipmitool -I open sdr elist full 2>&1", list, sizeof list) == 0,
                "ipmitool sdr elist failed: %.200s", list))
        return;
    classesWalk(&walk);
    const char* count = peerValue(info, "Record Count", row, sizeof row);
    /* An empty repository fails here too, since classesWalk then leaves walk at -1. The count is
       last used in this condition, before findRow reuses row below. */
    if (!expect(walk.initOK == 1 && walk.info == 0 && walk.walk == 0,
                "IsInitOK %d, GetSDRRepositoryInfo %d, GetSensorNumbers %d", walk.initOK,
                walk.info, walk.walk) ||
        !expect(count && walk.records == atoi(count),
                "GetSDRRepositoryInfo counts %d records, ipmitool sdr info %s", walk.records,
                count ? count : "nothing"))
        return;
    int sensors = 0, temperatures = 0, voltages = 0, fans = 0;
    /* A sensor's line is "sdr=NAME|NUMBER|TYPE|ENTITY"; other lines are passed over. "sdr=CPU
       Temp|48|1|3" adds one to sensors and one to temperatures. Without the expect file the loop
       doesn't run, and the check of the total below fails. */
    for (int i = 0; lab && i < lab->count; ++i) {
        char wanted[256];
        char* want[4];
        char* got[5];
        /* Splits a copy, because split takes text it may write to and the settings are shared and
           const. */
        snprintf(wanted, sizeof wanted, "%s", lab->line[i]);
        if (strncmp(wanted, "sdr=", 4) != 0 || split(wanted + 4, '|', want, 4) != 4)
            continue;
        ++sensors;
        const int type = atoi(want[2]);
        /* A comparison gives 1 or 0, so at most one of the three counts grows. A sensor of another
           type counts in sensors alone and is expected in none of the tables. */
        temperatures += type == 1;
        voltages += type == 2;
        fans += type == 4;
        const struct WalkedSensor* found = walkedSensor(&walk, want[0]);
        const int listed = findRow(list, want[0], '|', row, sizeof row, got, 5);
        /* Both results are needed below: found is dereferenced, and got is filled only when the
           row has its five fields. Going on to the next line still counts the remaining sensors
           for the totals. */
        if (!expect(found != NULL, "the walk does not find the sensor '%s'", want[0]) ||
            !expect(listed == 5, "ipmitool sdr elist does not list '%s'", want[0]))
            continue;
        /* ipmitool shows the number in hexadecimal with an h behind it, while the lab's file has
           it in decimal: "30h" is read as 48, the h ending the conversion. */
        expect(found->number == strtoul(got[1], NULL, 16) && found->number == atoi(want[1]),
               "'%s': number %u, ipmitool %s, the lab set %s", want[0], found->number, got[1],
               want[1]);
        /* ipmitool shows the entity with its instance, as in "3.1"; atoi stops at the point and
           leaves the entity 3. */
        expect(found->entity == atoi(got[3]) && found->entity == atoi(want[3]),
               "'%s': entity %u, ipmitool %s, the lab set %s", want[0], found->entity, got[3],
               want[3]);
        expect(found->type == type, "'%s': type %u, the lab set %d", want[0], found->type, type);
    }
    /* The loop above notices only lab sensors that the walk missed; equal totals also rule out
       extra ones. Requiring at least one sensor keeps a run with nothing to compare from passing.
       As the walk holds 16 sensors at most, a lab with more would fail here. */
    expect(sensors > 0 && walk.count == sensors, "the walk describes %d sensors, the lab has %d",
           walk.count, sensors);
    expect(walk.temperatures == temperatures && walk.voltages == voltages && walk.fans == fans,
           "the tables hold %d temperature, %d voltage and %d fan sensors; the lab has %d, %d, %d",
           walk.temperatures, walk.voltages, walk.fans, temperatures, voltages, fans);
}

/* Without a BMC the IPMI core finds no driver and sends nothing. */
void coreNoInterface(void)
{
    /* The request is the one coreDeviceId sends, so only the missing BMC makes the difference. */
    struct CoreRequest request = {.netFn = 0x06, .cmd = 0x01};
    struct Walk walk;
    if (!classesFound())
        return;
    classesRequest(&request);
    expect(request.init == -1 && request.initOK == 0, "InitIpmiBase gives %d, IsInitOK %d",
           request.init, request.initOK);
    /* The length and completion code must still be the start values set by classesRequest, which
       shows that the failed send stored neither. */
    expect(request.result == -1 && request.length == -5 && request.completion == 0x77,
           "SendTimedImbpRequest gives %d, length %d, completion code 0x%02x", request.result,
           request.length, request.completion);
    classesWalk(&walk);
    expect(walk.initOK == 0 && walk.info == -1 && walk.count == 0,
           "a Sensor: IsInitOK %d, GetSDRRepositoryInfo %d, %d sensors", walk.initOK, walk.info,
           walk.count);
}

/* Every IPMI export the library must offer, resolved by name. */
int ipmiExportsFound(void)
{
    /* The loader insists on only three of the exports and leaves any other it can't find null. The
       IPMI checks have to ask here before they call through the pointers. */
    return expect(tamrin.IsIpmiSupport && tamrin.GetIpmiInfo && tamrin.GetAllThresholdInfo &&
                      tamrin.GetThresholdInfo && tamrin.SetThresholdInfo &&
                      tamrin.SetWatchDogTimer && tamrin.ResetWatchDogTimer &&
                      tamrin.StopWatchDogTimer && tamrin.GetWatchDogTimer && tamrin.GetBMCVersion,
                  "the library lacks one of the IPMI exports");
}

/* Without a BMC every IPMI export fails (-1, never the 1 of a refusal, twice in a row)
   and leaves what it was given as it was. */
void noBmcLibrary(void)
{
    static const unsigned long commands[] = {INFO_TEMPERATURE, INFO_VOLTAGE, INFO_FAN};
    if (!ipmiExportsFound())
        return;
    expect(tamrin.IsIpmiSupport() == 0, "IsIpmiSupport gives non-zero without a BMC");
    /* The second round catches a library whose answer changes once a first attempt has failed,
       such as -1 and then 1. */
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i)
        for (int round = 0; round < 2; ++round) {
            /* The library gets the address behind the leading guard bytes, while the fence check
               and free need the start of the block. */
            unsigned char* block = fenced(sizeof(TemperatureInformation));
            const int result = tamrin.GetIpmiInfo(commands[i], block + GUARD);
            expect(result == -1, "GetIpmiInfo(0x%08lx) gives %d without a BMC (call %d)",
                   commands[i], result, round + 1);
            expect(isZero(block + GUARD, sizeof(TemperatureInformation)) &&
                       fencesIntact(block, sizeof(TemperatureInformation)),
                   "GetIpmiInfo(0x%08lx) touched the record without a BMC", commands[i]);
            free(block);
        }
    /* Both listings write to the same block, so one look at the fences afterwards covers the two
       calls. */
    unsigned char* block = fenced(sizeof(SensorThresholdInformation));
    expect(tamrin.GetAllThresholdInfo(block + GUARD) == -1 &&
               tamrin.GetThresholdInfo(7, 1, block + GUARD) == -1,
           "a threshold listing does not give -1 without a BMC");
    expect(fencesIntact(block, sizeof(SensorThresholdInformation)),
           "a threshold listing wrote outside its record");
    free(block);
    expect(tamrin.SetThresholdInfo(7, 1, 3, 65.0) == -1,
           "SetThresholdInfo does not give -1 without a BMC");
    /* None of the start values is 0, so an export that clears its outputs before it fails is
       noticed as well. */
    unsigned char action = 0xEE, major = 0xEE, minor = 0xEE;
    int initial = -7, present = -7;
    /* The calls stop at the first that doesn't give -1, so the later ones are then not made and
       the message can't say which it was. */
    expect(tamrin.SetWatchDogTimer(0, 100000) == -1 && tamrin.ResetWatchDogTimer() == -1 &&
               tamrin.StopWatchDogTimer() == -1,
           "a watchdog export does not give -1 without a BMC");
    expect(tamrin.GetWatchDogTimer(&action, &initial, &present) == -1 && action == 0xEE &&
               initial == -7 && present == -7,
           "GetWatchDogTimer does not give -1, or wrote its outputs, without a BMC");
    expect(tamrin.GetBMCVersion(&major, &minor) == -1 && major == 0xEE && minor == 0xEE,
           "GetBMCVersion does not give -1, or wrote its outputs, without a BMC");
}
