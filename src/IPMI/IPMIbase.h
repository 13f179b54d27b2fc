// The base of every object that talks to the baseboard management controller: the one
// handle to the /dev/ipmi driver shared by the whole process, the probe of the system
// interface, one synchronous request at a time, and the IPMI codes the requests use.
#ifndef TAMRIN_IPMI_BASE_H
#define TAMRIN_IPMI_BASE_H

#include "export.h"

// Process-wide: 1 once the device is open and a KCS or SMIC interface answered; the
// descriptor of /dev/ipmi, negative while none is held.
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
    // Opens the driver and probes the KCS and SMIC ports, once per process. 0 when the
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

    // Command codes; each is meaningful only with its network function.
    enum {
        get_device_id = 0x01,
        Get_FRU_info = 0x10,
        Read_FRU_info = 0x11,
        Get_SDR_RepositoryInfo = 0x20,
        Reserve_SDR_Repository = 0x22,
        reset_watchdog_timer = 0x22,
        Get_SDR = 0x23,
        set_watchdog_timer = 0x24,
        get_watchdog_timer = 0x25,
        set_sensor_threshold = 0x26,
        get_sensor_threshold = 0x27,
        Get_sensor_reading = 0x2D,
        Get_channel_auth_capability = 0x38,
        Get_session_challenge = 0x39,
        Activate_session = 0x3A,
        Set_session_priviledge_level = 0x3B,
        close_session = 0x3C,
        Get_session_info = 0x3D,
        Get_auth_code = 0x3F,
        Set_channel_access = 0x40,
        get_SEL_info = 0x40,
        Get_channel_access = 0x41,
        get_SEL_alloc_info = 0x41,
        Get_channel_info = 0x42,
        reserve_SEL = 0x42,
        Set_user_access = 0x43,
        get_SEL_entry = 0x43,
        add_SEL_entry = 0x44,
        Get_user_access = 0x44,
        partial_add_SEL_entry = 0x45,
        Set_user_name = 0x45,
        delete_SEL_entry = 0x46,
        Get_user_name = 0x46,
        clear_SEL = 0x47,
        Set_user_passwd = 0x47,
        get_SEL_time = 0x48,
        set_SEL_time = 0x49,
        get_aux_log_status = 0x5A,
        set_aux_log_status = 0x5B,
    } command;
    enum { PUBLIC_BUS = 0 } BusTypeCode;
    enum { BMC_LUN = 0, OEM_LUN1 = 1, SMS_LUN = 2, OEM_LUN2 = 3 } LUNs;
    // Network functions: requests even, responses odd.
    enum {
        CHASSIS_CMD = 0,
        CHASSIS_REP = 1,
        BRIDGE_CMD = 2,
        BRIDGE_REP = 3,
        SENSER_EVENT_CMD = 4,
        SENSER_EVENT_REP = 5,
        APP_CMD = 6,
        APP_REP = 7,
        FIRMWARE_CMD = 8,
        FIRMWARE_REP = 9,
        STORAGE_CMD = 10,
        STORAGE_REP = 11,
        TRASPORT_CMD = 12,
        TRANPORT_REP = 13,
        OEM_CMD = 48,
    } NetFunCode;
    enum { STATUS_NORMAL = 1, STATUS_ERROR = 2 } DeviceStatus;
    enum { IPMB_10 = 1 } ChannelProtocolType;
    enum { LAN_802_3 = 4 } channelMediaType;

protected:
    // What a request whose driver call failed reads as: IPMI's "time-out while
    // processing", so that no caller takes the cleared response area for an answer.
    static constexpr unsigned char NoAnswer = 0xC3;
    // Steps 2 to 6 of every request: builds `request`, clears the response area, sends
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
