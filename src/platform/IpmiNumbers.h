// The numbers of IPMI that the library and the simulated BMC both speak: network
// functions, the commands of each, completion codes, the BMC's address and the status
// ports of the system interfaces. They live in the seam so that the simulated machine
// needs no subsystem; the exported classes name them again only as enumerators defined
// from these (IPMI/IPMIbase.h).
#ifndef TAMRIN_PLATFORM_IPMI_NUMBERS_H
#define TAMRIN_PLATFORM_IPMI_NUMBERS_H

#include <cstdint>

namespace tamrin::ipmi {

// Network functions of requests; the response's is the request's plus one.
namespace netfn {
constexpr uint8_t Chassis = 0x00;
constexpr uint8_t Bridge = 0x02;
constexpr uint8_t SensorEvent = 0x04;
constexpr uint8_t App = 0x06;
constexpr uint8_t Firmware = 0x08;
constexpr uint8_t Storage = 0x0A;
constexpr uint8_t Transport = 0x0C;
constexpr uint8_t Oem = 0x30;
} // namespace netfn

// Commands of the application network function.
namespace app {
constexpr uint8_t GetDeviceId = 0x01;
constexpr uint8_t ResetWatchdogTimer = 0x22;
constexpr uint8_t SetWatchdogTimer = 0x24;
constexpr uint8_t GetWatchdogTimer = 0x25;
constexpr uint8_t GetChannelAuthCapabilities = 0x38;
constexpr uint8_t GetSessionChallenge = 0x39;
constexpr uint8_t ActivateSession = 0x3A;
constexpr uint8_t SetSessionPrivilegeLevel = 0x3B;
constexpr uint8_t CloseSession = 0x3C;
constexpr uint8_t GetSessionInfo = 0x3D;
constexpr uint8_t GetAuthCode = 0x3F;
constexpr uint8_t SetChannelAccess = 0x40;
constexpr uint8_t GetChannelAccess = 0x41;
constexpr uint8_t GetChannelInfo = 0x42;
constexpr uint8_t SetUserAccess = 0x43;
constexpr uint8_t GetUserAccess = 0x44;
constexpr uint8_t SetUserName = 0x45;
constexpr uint8_t GetUserName = 0x46;
constexpr uint8_t SetUserPassword = 0x47;
} // namespace app

// Commands of the sensor and event network function.
namespace sensor {
constexpr uint8_t SetSensorThresholds = 0x26;
constexpr uint8_t GetSensorThresholds = 0x27;
constexpr uint8_t GetSensorReading = 0x2D;
} // namespace sensor

// Commands of the storage network function: FRU, SDR repository, event log.
namespace storage {
constexpr uint8_t GetFruInventoryAreaInfo = 0x10;
constexpr uint8_t ReadFruData = 0x11;
constexpr uint8_t GetSdrRepositoryInfo = 0x20;
constexpr uint8_t ReserveSdrRepository = 0x22;
constexpr uint8_t GetSdr = 0x23;
constexpr uint8_t GetSelInfo = 0x40;
constexpr uint8_t GetSelAllocationInfo = 0x41;
constexpr uint8_t ReserveSel = 0x42;
constexpr uint8_t GetSelEntry = 0x43;
constexpr uint8_t AddSelEntry = 0x44;
constexpr uint8_t PartialAddSelEntry = 0x45;
constexpr uint8_t DeleteSelEntry = 0x46;
constexpr uint8_t ClearSel = 0x47;
constexpr uint8_t GetSelTime = 0x48;
constexpr uint8_t SetSelTime = 0x49;
constexpr uint8_t GetAuxiliaryLogStatus = 0x5A;
constexpr uint8_t SetAuxiliaryLogStatus = 0x5B;
} // namespace storage

// Commands of the transport network function.
namespace transport {
constexpr uint8_t SetLanParameters = 0x01;
constexpr uint8_t GetLanParameters = 0x02;
} // namespace transport

// Completion codes every command may give. The codes from 0x80 to 0xBE mean something
// else for each command and are named where that command is answered.
namespace cc {
constexpr uint8_t Ok = 0x00;
constexpr uint8_t InvalidCommand = 0xC1;
constexpr uint8_t Timeout = 0xC3; // time-out while processing the command
constexpr uint8_t ReservationCancelled = 0xC5;
constexpr uint8_t RequestLengthInvalid = 0xC7;
constexpr uint8_t ParameterOutOfRange = 0xC9;
constexpr uint8_t CannotReturnBytes = 0xCA; // cannot return the number of bytes asked for
constexpr uint8_t NotPresent = 0xCB;        // the sensor, record or data asked for is not there
constexpr uint8_t InvalidDataField = 0xCC;
constexpr uint8_t Unspecified = 0xFF;
} // namespace cc

// The BMC's own slave address on the IPMB.
constexpr uint8_t BmcAddress = 0x20;
// The responder address the vendor driver's record carries: the driver itself addresses
// the BMC behind the system interface.
constexpr uint8_t DriverSlaveAddress = 0xFF;

// The status ports of the system interfaces; a port with nothing behind it reads 0xFF.
constexpr uint16_t KcsStatusPort = 0xCA3;
constexpr uint16_t SmicStatusPort = 0xCAA;

} // namespace tamrin::ipmi

#endif
