/* The library's IPMI exports against ipmitool. */
#include "check.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One of the lab's sensors: its identity (the lab's sdr line, which ipmi.repository holds
   against ipmitool) and what `ipmitool sensor` shows of it now. */
struct PeerSensor {
    char name[64];
    int number, type, entity;
    double reading;
    char unit[32];
    double thresholds[6]; /* LNR, LC, LNC, UNC, UC, UNR */
};

/* The lab's sensors with ipmitool's readings, units and thresholds; their number, or -1
   (with the reason recorded) when ipmitool does not show one of them whole. */
static int peerSensors(struct PeerSensor* sensors, int most)
{
    static char listing[16384];
    const struct Settings* lab = settings("/lab/ipmi.expect");
    if (!expect(lab && lab->count > 0, "/lab/ipmi.expect is missing") ||
        !expect(capture("ipmitool -I open sensor 2>&1", listing, sizeof listing) == 0,
                "ipmitool sensor failed: %.200s", listing))
        return -1;
    int count = 0;
    for (int i = 0; i < lab->count && count < most; ++i) {
        char wanted[256], row[512];
        char* want[4];
        char* got[12];
        snprintf(wanted, sizeof wanted, "%s", lab->line[i]);
        if (strncmp(wanted, "sdr=", 4) != 0 || split(wanted + 4, '|', want, 4) != 4)
            continue;
        struct PeerSensor* sensor = &sensors[count++];
        snprintf(sensor->name, sizeof sensor->name, "%s", want[0]);
        sensor->number = atoi(want[1]);
        sensor->type = atoi(want[2]);
        sensor->entity = atoi(want[3]);
        if (!expect(findRow(listing, sensor->name, '|', row, sizeof row, got, 12) >= 10,
                    "ipmitool sensor has no row '%s'", sensor->name))
            return -1;
        char* end;
        sensor->reading = strtod(got[1], &end);
        int whole = *end == '\0';
        snprintf(sensor->unit, sizeof sensor->unit, "%s", got[2]);
        for (int t = 0; t < 6; ++t) {
            sensor->thresholds[t] = strtod(got[4 + t], &end);
            whole &= *end == '\0' && end != got[4 + t];
        }
        if (!expect(whole, "ipmitool sensor shows '%s' without numbers", sensor->name))
            return -1;
    }
    expect(count > 0, "/lab/ipmi.expect names no sensor");
    return count > 0 ? count : -1;
}

/* The unit texts of the library's readings, by the text ipmitool gives the same unit. */
static const struct {
    const char* ipmitool;
    const char* library;
} unitTexts[] = {
    {"degrees C", "degree C"}, /* unit 1 */
    {"Volts", "V"},            /* unit 4 */
    {"RPM", "RPM"},            /* unit 18 */
};

static const char* libraryUnit(const char* ipmitool)
{
    for (size_t i = 0; i < sizeof unitTexts / sizeof unitTexts[0]; ++i)
        if (strcmp(unitTexts[i].ipmitool, ipmitool) == 0)
            return unitTexts[i].library;
    return NULL;
}

/* A value the library holds as a double against ipmitool's three decimals. */
static int sameValue(double library, double peer)
{
    return library - peer < 0.0006 && peer - library < 0.0006;
}

/* The six thresholds of an exported record against ipmitool's, in the order LNR, LC, LNC,
   UNC, UC, UNR; the first one that differs is reported. */
static void compareThresholds(const SensorThresholdInfo* sti, const struct PeerSensor* peer,
                              const char* where)
{
    static const char* const names[6] = {"LNR", "LC", "LNC", "UNC", "UC", "UNR"};
    const double got[6] = {sti->LowerNonRecoverThreshold, sti->LowerCriticalThreshold,
                           sti->LowerNonCriticalThreshold, sti->UpperNonCriticalThresholdValue,
                           sti->UpperCriticalThresholdValue, sti->UpperNonRecoverThresholdValue};
    for (int t = 0; t < 6; ++t)
        if (!expect(sameValue(got[t], peer->thresholds[t]),
                    "%s '%s': %s %.4f, ipmitool %.3f", where, peer->name, names[t], got[t],
                    peer->thresholds[t]))
            return;
    expect(sti->MaxThreshold == 0.0 && sti->MinThreshold == 0.0,
           "%s '%s': MaxThreshold %.3f, MinThreshold %.3f", where, peer->name, sti->MaxThreshold,
           sti->MinThreshold);
}

/* The three sensor records of GetIpmiInfo; their elements share one layout (types.h). */
static const struct {
    unsigned long command;
    const char* name;
    int type; /* IPMI sensor type */
    size_t size;
    int capacity;
} categories[] = {
    {INFO_TEMPERATURE, "INFO_TEMPERATURE", 1, sizeof(TemperatureInformation), 32},
    {INFO_VOLTAGE, "INFO_VOLTAGE", 2, sizeof(VoltageInformation), 32},
    {INFO_FAN, "INFO_FAN", 4, sizeof(FanInformation), 16},
};

/* One element of GetIpmiInfo against ipmitool: number, entity and type, the reading
   within the two decimals the library prints (a fan's, truncated to whole units), the
   unit, the empty state text of a threshold sensor, and the thresholds. */
static void compareSensorElement(const FAN_DEVICE* element, const struct PeerSensor* peer,
                                 int fan)
{
    expect(element->sensorNumber == peer->number && element->DeviceID == peer->entity &&
               element->SensorType == peer->type,
           "'%s': number %u, entity %d, type %d; the lab set %d, %d, %d", peer->name,
           element->sensorNumber, element->DeviceID, element->SensorType, peer->number,
           peer->entity, peer->type);
    char reading[sizeof element->speed + 1];
    memcpy(reading, element->speed, sizeof element->speed);
    reading[sizeof element->speed] = '\0';
    char* unit;
    const double value = strtod(reading, &unit);
    const double apart = value > peer->reading ? value - peer->reading : peer->reading - value;
    const char* wanted = libraryUnit(peer->unit);
    expect(unit != reading && (fan ? apart < 1.0 : apart <= 0.0051),
           "'%s': the library reads '%s', ipmitool %.3f %s", peer->name, reading, peer->reading,
           peer->unit);
    expect(wanted && strcmp(unit, wanted) == 0, "'%s': unit '%s' where ipmitool shows '%s'",
           peer->name, unit, peer->unit);
    expect(element->desc[0] == '\0', "'%s': state text '%.64s' of a threshold sensor",
           peer->name, element->desc);
    expect(element->status == 0, "'%s': status was written", peer->name);
    compareThresholds(&element->sti, peer, "GetIpmiInfo");
    expect(element->sti.DeviceID == peer->entity && element->sti.SensorType == peer->type,
           "'%s': the thresholds carry entity %d, type %d", peer->name, element->sti.DeviceID,
           element->sti.SensorType);
}

/* GetIpmiInfo fills each category with the lab's sensors of that type as ipmitool shows
   them, and stays inside its record. */
void ipmiSensors(void)
{
    struct PeerSensor peers[16];
    if (!ipmiExportsFound())
        return;
    const int count = peerSensors(peers, 16);
    if (count < 0 || !expect(tamrin.IsIpmiSupport() == 1, "IsIpmiSupport gives 0 with a BMC"))
        return;
    for (size_t c = 0; c < sizeof categories / sizeof categories[0]; ++c) {
        unsigned char* block = fenced(categories[c].size);
        const int result = tamrin.GetIpmiInfo(categories[c].command, block + GUARD);
        const int quantity = *(const int*)(block + GUARD);
        const FAN_DEVICE* elements = (const FAN_DEVICE*)(block + GUARD + offsetof(FanInformation, fan));
        int wanted = 0;
        for (int p = 0; p < count; ++p)
            wanted += peers[p].type == categories[c].type;
        if (expect(result == 0, "GetIpmiInfo(%s) gives %d", categories[c].name, result) &&
            expect(quantity == wanted, "GetIpmiInfo(%s): quantity %d, the lab has %d",
                   categories[c].name, quantity, wanted)) {
            for (int i = 0; i < quantity && i < categories[c].capacity; ++i) {
                const FAN_DEVICE* element = &elements[i];
                const struct PeerSensor* peer = NULL;
                for (int p = 0; p < count && !peer; ++p)
                    if (peers[p].type == categories[c].type &&
                        strncmp(peers[p].name, element->IdString, sizeof element->IdString) == 0)
                        peer = &peers[p];
                if (expect(peer != NULL, "GetIpmiInfo(%s): element %d is '%.16s', no lab sensor",
                           categories[c].name, i, element->IdString))
                    compareSensorElement(element, peer, categories[c].type == 4);
            }
        }
        expect(fencesIntact(block, categories[c].size), "GetIpmiInfo(%s) wrote outside the record",
               categories[c].name);
        free(block);
    }
}

/* GetAllThresholdInfo lists one element per repository record (ipmitool's record count,
   at most 64): the lab's sensors in repository order with ipmitool's thresholds, zeros
   after them. GetThresholdInfo lists each sensor by its entity and type, and clears its
   record and gives -1 for a pair no sensor has. */
void ipmiThresholds(void)
{
    static char info[4096];
    struct PeerSensor peers[16];
    char row[256];
    if (!ipmiExportsFound())
        return;
    const int count = peerSensors(peers, 16);
    const char* records = NULL;
    if (count < 0 ||
        !expect(capture("ipmitool -I open sdr info 2>&1", info, sizeof info) == 0 &&
                    (records = peerValue(info, "Record Count", row, sizeof row)) != NULL,
                "ipmitool sdr info failed: %.200s", info))
        return;
    const int elements = atoi(records) < 64 ? atoi(records) : 64;
    unsigned char* block = fenced(sizeof(SensorThresholdInformation));
    SensorThresholdInformation* all = (SensorThresholdInformation*)(block + GUARD);
    int result = tamrin.GetAllThresholdInfo(all);
    if (expect(result == 0, "GetAllThresholdInfo gives %d", result) &&
        expect(all->quantity == elements && elements >= count,
               "GetAllThresholdInfo: quantity %d, ipmitool counts %s records", all->quantity,
               records)) {
        for (int i = 0; i < count; ++i) {
            const SensorThresholdInfo* sti = &all->SensorThreshold[i];
            expect(sti->DeviceID == peers[i].entity && sti->SensorType == peers[i].type,
                   "GetAllThresholdInfo element %d: entity %d, type %d; '%s' has %d, %d", i,
                   sti->DeviceID, sti->SensorType, peers[i].name, peers[i].entity, peers[i].type);
            compareThresholds(sti, &peers[i], "GetAllThresholdInfo");
            expect(sti->readableFlag == 0 && sti->settableFlag == 0,
                   "GetAllThresholdInfo '%s': flags written", peers[i].name);
        }
        expect(isZero(&all->SensorThreshold[count], (size_t)(64 - count) * sizeof(SensorThresholdInfo)),
               "GetAllThresholdInfo wrote past the lab's %d sensors", count);
    }
    expect(fencesIntact(block, sizeof *all), "GetAllThresholdInfo wrote outside the record");

    for (int i = 0; i < count; ++i) {
        memset(all, 0x5A, sizeof *all);
        result = tamrin.GetThresholdInfo(peers[i].entity, peers[i].type, all);
        if (!expect(result == 0 && all->quantity == 1,
                    "GetThresholdInfo(%d, %d) gives %d, quantity %d; the lab has '%s' alone",
                    peers[i].entity, peers[i].type, result, all->quantity, peers[i].name))
            continue;
        expect(all->SensorThreshold[0].DeviceID == peers[i].entity &&
                   all->SensorThreshold[0].SensorType == peers[i].type,
               "GetThresholdInfo(%d, %d): entity %d, type %d", peers[i].entity, peers[i].type,
               all->SensorThreshold[0].DeviceID, all->SensorThreshold[0].SensorType);
        compareThresholds(&all->SensorThreshold[0], &peers[i], "GetThresholdInfo");
        expect(isZero(&all->SensorThreshold[1], 63 * sizeof(SensorThresholdInfo)),
               "GetThresholdInfo(%d, %d) left the rest of the record uncleared", peers[i].entity,
               peers[i].type);
    }
    /* A fan type on the entity of the lab's first sensor, which is not a fan. */
    memset(all, 0x5A, sizeof *all);
    result = tamrin.GetThresholdInfo(peers[0].entity, peers[0].type == 4 ? 1 : 4, all);
    expect(result == -1 && isZero(all, sizeof *all),
           "GetThresholdInfo for a pair no sensor has gives %d (record %s)", result,
           isZero(all, sizeof *all) ? "cleared" : "not cleared");
    expect(fencesIntact(block, sizeof *all), "GetThresholdInfo wrote outside the record");
    free(block);
}

/* The six thresholds of one sensor as `ipmitool sensor get` shows them; 0, or -1. */
static int sensorGet(const char* name, double* thresholds)
{
    static const char* const labels[6] = {"Lower Non-Recoverable", "Lower Critical",
                                          "Lower Non-Critical", "Upper Non-Critical",
                                          "Upper Critical", "Upper Non-Recoverable"};
    static char shown[4096];
    char command[160], row[256];
    /* The name is one of the lab's own (bmc.py), with no quote in it. */
    snprintf(command, sizeof command, "ipmitool -I open sensor get '%s' 2>&1", name);
    if (!expect(capture(command, shown, sizeof shown) == 0, "ipmitool sensor get '%s' failed: %.200s",
                name, shown))
        return -1;
    for (int t = 0; t < 6; ++t) {
        const char* value = peerValue(shown, labels[t], row, sizeof row);
        char* end = NULL;
        thresholds[t] = value ? strtod(value, &end) : 0.0;
        if (!expect(value && end != value && *end == '\0',
                    "ipmitool sensor get '%s' shows no %s: %.200s", name, labels[t], shown))
            return -1;
    }
    return 0;
}

/* SetThresholdInfo on the lab's temperature sensor (one raw step a degree): a new upper
   non-critical threshold that `ipmitool sensor get` then shows with the others
   unchanged; one above the upper critical, which moves that up to stay in order; and the
   original thresholds back, for the library of the next check program. */
void ipmiSetThreshold(void)
{
    enum { LNR, LC, LNC, UNC, UC, UNR };
    struct PeerSensor peers[16];
    if (!ipmiExportsFound())
        return;
    const int count = peerSensors(peers, 16);
    const struct PeerSensor* sensor = NULL;
    for (int i = 0; i < count && !sensor; ++i)
        if (peers[i].type == 1)
            sensor = &peers[i];
    double before[6], now[6], wanted[6];
    if (!expect(sensor != NULL, "the lab has no temperature sensor") ||
        sensorGet(sensor->name, before) != 0)
        return;
    const double upper = before[UC];
    static const struct {
        int selector; /* thresholdFlag of SetThresholdInfo */
        int threshold;
        double offset; /* from the original upper critical threshold */
        int moved;     /* a neighbour it moves, with its new offset, or -1 */
        double movedOffset;
    } steps[] = {
        {3, UNC, -5.0, -1, 0.0}, /* between the upper non-critical and critical ones */
        {3, UNC, 5.0, UC, 6.0},  /* above the upper critical one, which moves above it */
    };
    memcpy(wanted, before, sizeof wanted);
    for (size_t s = 0; s < sizeof steps / sizeof steps[0] && !current.failed; ++s) {
        const double value = upper + steps[s].offset;
        const int result = tamrin.SetThresholdInfo(sensor->entity, sensor->type, steps[s].selector, value);
        wanted[steps[s].threshold] = value;
        if (steps[s].moved >= 0)
            wanted[steps[s].moved] = upper + steps[s].movedOffset;
        if (!expect(result == 0, "SetThresholdInfo(%d, %d, %d, %.1f) gives %d", sensor->entity,
                    sensor->type, steps[s].selector, value, result) ||
            sensorGet(sensor->name, now) != 0)
            break;
        for (int t = 0; t < 6; ++t)
            expect(sameValue(now[t], wanted[t]),
                   "after SetThresholdInfo(.., %d, %.1f) threshold %d of '%s' is %.3f, not %.3f",
                   steps[s].selector, value, t, sensor->name, now[t], wanted[t]);
    }
    /* Back as they were: the upper critical one first (it moves the non-critical one
       below it), then the upper non-critical one. */
    const int critical = tamrin.SetThresholdInfo(sensor->entity, sensor->type, 4, before[UC]);
    const int warning = tamrin.SetThresholdInfo(sensor->entity, sensor->type, 3, before[UNC]);
    if (expect(critical == 0 && warning == 0, "restoring the thresholds gives %d and %d", critical,
               warning) &&
        sensorGet(sensor->name, now) == 0)
        for (int t = 0; t < 6; ++t)
            expect(sameValue(now[t], before[t]), "restored threshold %d of '%s' is %.3f, not %.3f", t,
                   sensor->name, now[t], before[t]);
}

/* The FRU texts of ipmitool fru print 0, by the accessor that must give each; a field
   that ipmitool does not show (the lab's FRU has no chassis area) must be empty. */
static const struct {
    enum FruText text;
    const char* name; /* as ipmitool fru print prints it */
} fruFields[] = {
    {FRU_BOARD_MANUFACTURER, "Board Mfg"},
    {FRU_BOARD_PRODUCT, "Board Product"},
    {FRU_BOARD_SERIAL, "Board Serial"},
    {FRU_BOARD_PART, "Board Part Number"},
    {FRU_CHASSIS_PART, "Chassis Part Number"},
    {FRU_CHASSIS_SERIAL, "Chassis Serial"},
    {FRU_PRODUCT_MANUFACTURER, "Product Manufacturer"},
    {FRU_PRODUCT_NAME, "Product Name"},
    {FRU_PRODUCT_PART, "Product Part Number"},
    {FRU_PRODUCT_VERSION, "Product Version"},
    {FRU_PRODUCT_SERIAL, "Product Serial"},
    {FRU_PRODUCT_ASSET_TAG, "Product Asset Tag"},
};

/* The FRU inventory through an IPMIsupport and its FRU member, against ipmitool. */
void ipmiFru(void)
{
    static char inventory[8192];
    static struct Fru fru;
    if (!classesFound() ||
        !expect(capture("ipmitool -I open fru print 0 2>&1", inventory, sizeof inventory) == 0,
                "ipmitool fru print 0 failed: %.200s", inventory))
        return;
    classesFru(&fru);
    /* The object closed the driver handle the library's facade shares: start it afresh. */
    tamrin.release();
    if (!expect(fru.initOK == 1 && fru.info == 0, "IsInitOK %d, GetFRUInfo %d", fru.initOK, fru.info))
        return;
    int shown = 0;
    for (size_t i = 0; i < sizeof fruFields / sizeof fruFields[0]; ++i) {
        char row[256];
        const char* peer = peerValue(inventory, fruFields[i].name, row, sizeof row);
        const char* text = fru.text[fruFields[i].text];
        shown += peer != NULL;
        expect(fru.result[fruFields[i].text] == 0 && strnlen(text, 64) < 64,
               "%s: the accessor gives %d, text of %zu bytes", fruFields[i].name,
               fru.result[fruFields[i].text], strnlen(text, 64));
        expect(strcmp(text, peer ? peer : "") == 0, "%s: the library gives '%.64s', ipmitool '%s'",
               fruFields[i].name, text, peer ? peer : "(nothing)");
    }
    expect(shown >= 10, "ipmitool fru print shows only %d of the fields", shown);
}

/* IsIpmiSupport: 1 on a machine whose BMC ipmitool reaches through the kernel's device. */
void ipmiSupport(void)
{
    static char info[4096];
    if (!ipmiExportsFound() ||
        !expect(capture("ipmitool -I open mc info 2>&1", info, sizeof info) == 0,
                "ipmitool mc info failed: %.200s", info))
        return;
    expect(tamrin.IsIpmiSupport() == 1, "IsIpmiSupport gives 0 where ipmitool reaches the BMC");
}

/* GetBMCVersion: the firmware revision ipmitool mc info shows, MAJOR.MINOR with the minor
   revision's two BCD digits. */
void ipmiVersion(void)
{
    static char info[4096];
    char row[256];
    unsigned char major = 0xEE, minor = 0xEE;
    unsigned peerMajor = 0, peerMinor = 0;
    if (!ipmiExportsFound() ||
        !expect(capture("ipmitool -I open mc info 2>&1", info, sizeof info) == 0,
                "ipmitool mc info failed: %.200s", info))
        return;
    const char* revision = peerValue(info, "Firmware Revision", row, sizeof row);
    if (!expect(revision && sscanf(revision, "%u.%u", &peerMajor, &peerMinor) == 2,
                "ipmitool mc info shows no firmware revision: %.200s", info))
        return;
    const int result = tamrin.GetBMCVersion(&major, &minor);
    expect(result == 0 && major == peerMajor && minor == peerMinor,
           "GetBMCVersion gives %d, %u.%u; ipmitool mc info %s", result, major, minor, revision);
}

/* What `ipmitool mc watchdog get` shows: its time-out action code, its initial and
   present countdowns in tenths of a second, and whether the timer runs. QEMU's BMC never
   sets the running bit of the timer use, so ipmitool says "Stopped" throughout; a
   standing timer shows a present countdown of 0 there, a running one counts down. */
struct PeerWatchdog {
    int running;
    unsigned action;
    int initial, present; /* 100 ms units */
};

/* A countdown as ipmitool prints it ("998.9 sec"), in 100 ms units; -1 when absent. */
static int countdown(const char* shown, const char* name)
{
    char row[256];
    unsigned seconds, tenths;
    const char* value = peerValue(shown, name, row, sizeof row);
    return value && sscanf(value, "%u.%1u sec", &seconds, &tenths) == 2
               ? (int)(seconds * 10 + tenths)
               : -1;
}

static int watchdogGet(struct PeerWatchdog* peer, const char* when)
{
    static char shown[4096];
    char row[256];
    if (!expect(capture("ipmitool -I open mc watchdog get 2>&1", shown, sizeof shown) == 0,
                "%s: ipmitool mc watchdog get failed: %.200s", when, shown))
        return -1;
    const char* action = peerValue(shown, "Watchdog Timer Action", row, sizeof row);
    const char* code = action ? strstr(action, "(0x") : NULL;
    const int actionShown = code && sscanf(code, "(0x%x)", &peer->action) == 1;
    peer->initial = countdown(shown, "Initial Countdown");
    peer->present = countdown(shown, "Present Countdown");
    peer->running = peer->present > 0;
    return expect(actionShown && peer->initial >= 0 && peer->present >= 0,
                  "%s: ipmitool mc watchdog get shows: %.300s", when, shown)
               ? 0
               : -1;
}

/* The watchdog on QEMU's BMC, which runs a timer only with a time-out action: a hard
   reset, but after 999 s or more, far beyond the guest's power-off timer and the host's
   limit, so that it can never fire during a run. Armed and started (SetWatchDogTimer),
   read (GetWatchDogTimer) as ipmitool shows it, set stopped by ipmitool and started by
   feeding it (ResetWatchDogTimer), and stopped (StopWatchDogTimer: no action, 180 s, not
   running); stopped at the end whatever happened. */
void ipmiWatchdog(void)
{
    static char answer[1024];
    struct PeerWatchdog peer, after;
    unsigned char action = 0xEE;
    int initial = -7, present = -7;
    if (!ipmiExportsFound())
        return;
    int result = tamrin.SetWatchDogTimer(1, 999000);
    if (expect(result == 0, "SetWatchDogTimer(1, 999000) gives %d", result) &&
        watchdogGet(&peer, "armed") == 0) {
        expect(peer.running && peer.initial == 9990 && peer.action == 1,
               "armed: ipmitool shows %s, action 0x%02x, initial %d00 ms",
               peer.running ? "running" : "stopped", peer.action, peer.initial);
        result = tamrin.GetWatchDogTimer(&action, &initial, &present);
        /* ipmitool reads after the library: its countdown cannot be higher. */
        if (expect(result == 0, "GetWatchDogTimer gives %d", result) &&
            watchdogGet(&after, "read") == 0)
            expect(action == 1 && initial == 999000 && present > 0 && present <= initial &&
                           after.present * 100 <= present,
                   "GetWatchDogTimer: action %u, initial %d ms, present %d ms; ipmitool then "
                   "shows %d00 ms", action, initial, present, after.present);
    }
    /* Set Watchdog Timer by ipmitool: SMS/OS, hard reset, 1000 s, not running. */
    if (expect(capture("ipmitool -I open raw 0x06 0x24 0x04 0x01 0x00 0x00 0x10 0x27 2>&1", answer,
                       sizeof answer) == 0,
               "ipmitool raw Set Watchdog Timer failed: %.200s", answer) &&
        watchdogGet(&peer, "set by ipmitool") == 0 &&
        expect(!peer.running && peer.initial == 10000,
               "set by ipmitool: it shows %s, initial %d00 ms", peer.running ? "running" : "stopped",
               peer.initial)) {
        result = tamrin.ResetWatchDogTimer();
        if (expect(result == 0, "ResetWatchDogTimer gives %d", result) &&
            watchdogGet(&peer, "fed") == 0)
            expect(peer.running && peer.initial == 10000 && peer.action == 1,
                   "fed: ipmitool shows %s, action 0x%02x, initial %d00 ms",
                   peer.running ? "running" : "stopped", peer.action, peer.initial);
    }
    result = tamrin.StopWatchDogTimer();
    if (expect(result == 0, "StopWatchDogTimer gives %d", result) &&
        watchdogGet(&peer, "stopped") == 0)
        expect(!peer.running && peer.initial == 1800 && peer.action == 0,
               "stopped: ipmitool shows %s, action 0x%02x, initial %d00 ms",
               peer.running ? "running" : "stopped", peer.action, peer.initial);
    if (current.failed) /* whatever failed, the timer must not run on */
        tamrin.StopWatchDogTimer();
}
