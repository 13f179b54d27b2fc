/*
 * Turns a sensor's event/reading type and state byte into one short text. The lowest set bit
 * selects the state, the type selects a table row or a fixed word, and the text is copied into a
 * new record that the caller owns.
 */
#include "IPMI/EventCodeTable.h"

#include <cstring>

namespace {

constexpr int DescSize = 64;
constexpr unsigned char UnknownState = 0xFF;
constexpr int SensorSpecific = 0x6F;
constexpr int FirstOem = 0x7F;

} // namespace

const char EventDesc[12][16][64] = {
    /* row 0: no generic type */ {},
    /* 0x02 */ {"idle", "active", "busy"},
    /* 0x03 */ {"State Diasserted", "State Asserted"},
    /* 0x04 */ {"Predictive Failure Diasserted", "Predictive Failure Asserted"},
    /* 0x05 */ {"Limit Not Exceeded", "Limit Exceeded"},
    /* 0x06 */ {"Performance Met", "Performance Lags"},
    /* 0x07 */ {"OK", "transition to Non-Critical from OK", "transition to Critical from less servere",
                "transition to Non-recoverable from less servere",
                "transition to Non-Critical from more servere",
                "transition to Critical from Non-recoverable", "Non-recoverable", "Monitor"},
    /* 0x08 */ {"Device Removed / Device Absent", "Device Inserted / Device Present"},
    /* 0x09 */ {"Device Disabled", "Device Enabled"},
    /* 0x0A */ {"Running", "In Test", "Power Off", "On Line", "Off Line", "Off Duty", "Degraded",
                "Power save"},
    /* 0x0B */ {},
    /* row 11: not used */ {},
};

// The buffer starts zeroed, so a record that gets no text reads as an empty string.
EventInfo::EventInfo() : meaning(0), desc(new char[DescSize]()) {}

EventInfo::~EventInfo() { delete[] desc; }

namespace {

const char* StateText(int type, int bit)
{
    if (type == 0)
        return "Unspecified";
    // Type 0x03 with bit 1 reads EventDesc[2][1], "State Asserted"; a place without a text gives
    // an empty string.
    if (type >= 0x02 && type <= 0x0B)
        return EventDesc[type - 1][bit];
    if (type == SensorSpecific)
        return "Sensor-specific";
    if (type >= FirstOem)
        return "OEM";
    return "";
}

} // namespace

EventInfo* EventCodeTable::translate(int type, unsigned char offset)
{
    if (offset == UnknownState)
        return nullptr;
    EventInfo* info = new EventInfo;
    // With an offset of 0 no bit matches, and the caller gets a record with an empty text, not
    // null.
    for (int bit = 0; bit < 8; ++bit)
        if (offset & (1u << bit)) {
            // Copying at most 63 bytes keeps the last zero of the buffer as the terminator.
            std::strncpy(info->desc, StateText(type, bit), DescSize - 1);
            break;
        }
    return info;
}
