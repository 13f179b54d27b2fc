// The sections of the library's answers that the subcommands are made of: the records of
// GetInfo and GetIpmiInfo by name, and each other export's answer as a record of its own.
// `report` shows them all; each other subcommand shows its few.
#ifndef TAMRIN_TOOL_SECTIONS_H
#define TAMRIN_TOOL_SECTIONS_H

#include "Commands.h"

#include <string>
#include <vector>

// GetInfo's records, in the order people read them.
struct Inventory {
    const char* key;
    const char* title;
    unsigned long command;
    const char* commandName;
    const RecordType& type;
    bool fromTable; // -1 means the SMBIOS table could not be read
};
extern const std::vector<Inventory> inventories;

// GetIpmiInfo's records: the BMC's sensors by kind.
struct SensorKind {
    const char* key; // as `sensors` names it
    const char* title;
    unsigned long command;
    const char* commandName;
    const RecordType& type;
};
extern const std::vector<SensorKind> sensorKinds;

// The sections of the keys of those tables.
Section inventorySection(Context& context, const std::string& key);
Section sensorSection(Context& context, const std::string& key);

// The inventory section of `key` and those shown with it: the entry point with the board,
// the socket count with the processors. `always`: also when this library lacks their
// export (report names it); otherwise they are left out then, as nobody asked for them.
std::vector<Section> withCompanions(Context& context, const std::string& key, bool always);
// "entry-point" for "board", "sockets" for "processors", else null; and their sections.
const char* companionOf(const std::string& key);
Section companionSection(Context& context, const std::string& key);

// The thresholds of every sensor, or (`selected`) of one entity ID and sensor type; the
// sensors' names are taken from `sensors` (the sections of the three kinds), or read.
Section thresholdSection(Context& context, bool selected, int entity, int type,
                         std::vector<const Section*> sensors = {});
Section bmcVersionSection(Context& context);
Section watchdogSection(Context& context);
// Through the class IPMIsupport.
Section fruSection(Context& context);
Section channelSection(Context& context);
Section cpuUsageSection(Context& context, int interval);
Section memoryUsageSection(Context& context);

#endif
