// The base of every object that talks to the baseboard management controller: the one
// handle to the /dev/ipmi driver shared by the whole process, the probe of the system
// interface, one synchronous request at a time, and the IPMI codes the requests use.
#ifndef TAMRIN_IPMI_BASE_H
#define TAMRIN_IPMI_BASE_H

#include "export.h"
#include "platform/IpmiNumbers.h"

// Process-wide: 1 once the device is open and a KCS or SMIC interface answered (on the
// kernel's standard device: the BMC did); the descriptor of /dev/ipmi, negative while
// none is held.
extern int InitOK;
extern int hDevice;

// A request as the library builds it.
struct IMBPREQUESTDATA {
    unsigned char cmdType; // command code
    unsigned char rsSa;    // responder slave address; not passed to the driver
    unsigned char busType; // always PUBLIC_BUS
    unsigned char netFn;   // network function
    unsigned char rsLun;   // always BMC_LUN
    unsigned char* data;   // request bytes, or null
    int dataLength;
};

class TAMRIN_API IPMIbase {
public:
    IPMIbase();
    ~IPMIbase();
    IPMIbase(const IPMIbase&) = delete;
    IPMIbase& operator=(const IPMIbase&) = delete;

    // The process-wide InitOK.
    virtual int IsInitOK();
    // Opens the driver and probes the KCS and SMIC ports, once per process; on the
    // kernel's standard IPMI device, whose driver found the BMC, a Get Device ID answered
    // with completion code 0 is the probe instead, and no port is touched. 0 when the
    // probe ran (usability is IsInitOK), -1 when the device or the ports are out of reach.
    virtual int InitIpmiBase();

    // Sends one request through the driver and waits for the answer. 0 after a
    // successful driver call, with the response length and completion code stored;
    // -1 otherwise, leaving both as the caller set them.
    int SendTimedImbpRequest(IMBPREQUESTDATA* requestData, int MAX_WAIT_TIME,
                             unsigned char* responseArea, int* ResponseDataLength,
                             unsigned char* CompleteCode);
    // Bounded copy, always terminated inside `des`; -1 when either pointer is null.
    int IpmiSrtringCopy(char* des, char* source, int desLen, int sourceLen);

    int IsSupportKCS;
    int IsSupportSMIC;
    IMBPREQUESTDATA request;
    unsigned char* ResponseBuffer; // 256 bytes; byte 0 follows the completion code

    // Command codes; each is meaningful only with its network function
    // (platform/IpmiNumbers.h holds the numbers).
    enum {
        get_device_id = tamrin::ipmi::app::GetDeviceId,
        Get_FRU_info = tamrin::ipmi::storage::GetFruInventoryAreaInfo,
        Read_FRU_info = tamrin::ipmi::storage::ReadFruData,
        Get_SDR_RepositoryInfo = tamrin::ipmi::storage::GetSdrRepositoryInfo,
        Reserve_SDR_Repository = tamrin::ipmi::storage::ReserveSdrRepository,
        reset_watchdog_timer = tamrin::ipmi::app::ResetWatchdogTimer,
        Get_SDR = tamrin::ipmi::storage::GetSdr,
        set_watchdog_timer = tamrin::ipmi::app::SetWatchdogTimer,
        get_watchdog_timer = tamrin::ipmi::app::GetWatchdogTimer,
        set_sensor_threshold = tamrin::ipmi::sensor::SetSensorThresholds,
        get_sensor_threshold = tamrin::ipmi::sensor::GetSensorThresholds,
        Get_sensor_reading = tamrin::ipmi::sensor::GetSensorReading,
        Get_channel_auth_capability = tamrin::ipmi::app::GetChannelAuthCapabilities,
        Get_session_challenge = tamrin::ipmi::app::GetSessionChallenge,
        Activate_session = tamrin::ipmi::app::ActivateSession,
        Set_session_priviledge_level = tamrin::ipmi::app::SetSessionPrivilegeLevel,
        close_session = tamrin::ipmi::app::CloseSession,
        Get_session_info = tamrin::ipmi::app::GetSessionInfo,
        Get_auth_code = tamrin::ipmi::app::GetAuthCode,
        Set_channel_access = tamrin::ipmi::app::SetChannelAccess,
        get_SEL_info = tamrin::ipmi::storage::GetSelInfo,
        Get_channel_access = tamrin::ipmi::app::GetChannelAccess,
        get_SEL_alloc_info = tamrin::ipmi::storage::GetSelAllocationInfo,
        Get_channel_info = tamrin::ipmi::app::GetChannelInfo,
        reserve_SEL = tamrin::ipmi::storage::ReserveSel,
        Set_user_access = tamrin::ipmi::app::SetUserAccess,
        get_SEL_entry = tamrin::ipmi::storage::GetSelEntry,
        add_SEL_entry = tamrin::ipmi::storage::AddSelEntry,
        Get_user_access = tamrin::ipmi::app::GetUserAccess,
        partial_add_SEL_entry = tamrin::ipmi::storage::PartialAddSelEntry,
        Set_user_name = tamrin::ipmi::app::SetUserName,
        delete_SEL_entry = tamrin::ipmi::storage::DeleteSelEntry,
        Get_user_name = tamrin::ipmi::app::GetUserName,
        clear_SEL = tamrin::ipmi::storage::ClearSel,
        Set_user_passwd = tamrin::ipmi::app::SetUserPassword,
        get_SEL_time = tamrin::ipmi::storage::GetSelTime,
        set_SEL_time = tamrin::ipmi::storage::SetSelTime,
        get_aux_log_status = tamrin::ipmi::storage::GetAuxiliaryLogStatus,
        set_aux_log_status = tamrin::ipmi::storage::SetAuxiliaryLogStatus,
    } command;
    enum { PUBLIC_BUS = 0 } BusTypeCode;
    enum { BMC_LUN = 0, OEM_LUN1 = 1, SMS_LUN = 2, OEM_LUN2 = 3 } LUNs;
    // Network functions: requests even, responses odd.
    enum {
        CHASSIS_CMD = tamrin::ipmi::netfn::Chassis,
        CHASSIS_REP = CHASSIS_CMD + 1,
        BRIDGE_CMD = tamrin::ipmi::netfn::Bridge,
        BRIDGE_REP = BRIDGE_CMD + 1,
        SENSER_EVENT_CMD = tamrin::ipmi::netfn::SensorEvent,
        SENSER_EVENT_REP = SENSER_EVENT_CMD + 1,
        APP_CMD = tamrin::ipmi::netfn::App,
        APP_REP = APP_CMD + 1,
        FIRMWARE_CMD = tamrin::ipmi::netfn::Firmware,
        FIRMWARE_REP = FIRMWARE_CMD + 1,
        STORAGE_CMD = tamrin::ipmi::netfn::Storage,
        STORAGE_REP = STORAGE_CMD + 1,
        TRASPORT_CMD = tamrin::ipmi::netfn::Transport,
        TRANPORT_REP = TRASPORT_CMD + 1,
        OEM_CMD = tamrin::ipmi::netfn::Oem,
    } NetFunCode;
    enum { STATUS_NORMAL = 1, STATUS_ERROR = 2 } DeviceStatus;
    enum { IPMB_10 = 1 } ChannelProtocolType;
    enum { LAN_802_3 = 4 } channelMediaType;

protected:
    // What a request whose driver call failed reads as: IPMI's "time-out while
    // processing", so that no caller takes the cleared response area for an answer.
    static constexpr unsigned char NoAnswer = tamrin::ipmi::cc::Timeout;
    // The exchange of every request: builds `request`, clears the response area, sends
    // with the usual time-out and releases the request bytes. Returns the completion
    // code (NoAnswer when the driver call failed), and the response length, never more
    // than the response area holds.
    // The request bytes are overwritten before they are released (see Wipe).
    unsigned char Transact(unsigned char netFn, unsigned char cmd, unsigned char rsSa,
                           const unsigned char* data, int dataLength, int& responseLength);
    // Overwrites bytes that may hold a secret (a password) before their memory is given
    // back, since released memory keeps what it held.
    static void Wipe(unsigned char* bytes, int length);
};

#endif
