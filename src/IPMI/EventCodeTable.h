// The texts of sensor states: an event/reading type and a state byte become words.
#ifndef TAMRIN_IPMI_EVENT_CODE_TABLE_H
#define TAMRIN_IPMI_EVENT_CODE_TABLE_H

#include "export.h"

// One state text; the record owns its 64-byte `desc`.
struct TAMRIN_API EventInfo {
    EventInfo();
    ~EventInfo();
    EventInfo(const EventInfo&) = delete;
    EventInfo& operator=(const EventInfo&) = delete;

    int meaning; // not used
    char* desc;
};

// The texts of the generic event/reading types 2..11: row type - 1, column the state bit.
extern const char EventDesc[12][16][64];

class TAMRIN_API EventCodeTable {
public:
    // The text of the lowest set bit of `offset` for `type`; null when `offset` is 0xFF.
    // The caller deletes the record.
    EventInfo* translate(int type, unsigned char offset);
};

#endif
