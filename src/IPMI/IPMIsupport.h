// The one object through which the library reaches the BMC: the sensor model, the FRU
// inventory, and the requests of its own (watchdog, channels, LAN, users).
#ifndef TAMRIN_IPMI_SUPPORT_H
#define TAMRIN_IPMI_SUPPORT_H

#include "IPMI/FRU.h"
#include "IPMI/IPMIbase.h"
#include "IPMI/Sensor.h"
#include "export.h"

// What Get Channel Info says of one channel.
struct ChannelInfo {
    unsigned char channelNumber;
    unsigned char channelProtocoltype; // 1: IPMB 1.0
    unsigned char channelMediatype;    // 4: 802.3 LAN
};

// The network settings of a LAN channel, first octet first.
struct LANParameter {
    unsigned char channelNumber;
    unsigned char IPAddress[4];
    unsigned char MACAddress[6];
    unsigned char SubnetMask[4];
};

class TAMRIN_API IPMIsupport final : public IPMIbase {
public:
    IPMIsupport();
    ~IPMIsupport();

    // Discovery: the repository walk and the four category tables. 0 or -1.
    int GetSensorInfo();
    // The category steps of discovery alone, on a table the walk has built.
    int GetCategorySensorsInfo(int RecordCount);
    int GetFanSensorsNum();
    int GetVoltSensorsNum();
    int GetTemSensorsNum();

    // Forwarded to sensor.
    int GetSDRRepositoryInfo(int& RecordCount, int& version);
    int GetSensorNumbers(int RecordCount);
    int GetFanEntityID(int n, unsigned char& entityID);
    int GetFanIDString(int n, char* result);
    int GetFanSensorNumber(int n, unsigned char& sensorNumber);
    int GetFanSpeed(int n, char* result);
    int GetFanStatusDescription(int n, char* result);
    int GetFanSensorType(int n, unsigned char& type);
    int GetVoltageEntityID(int n, unsigned char& entityID);
    int GetVoltageIDString(int n, char* result);
    int GetVoltageCurrent(int n, char* result);
    int GetVoltageSensorNumber(int n, unsigned char& sensorNumber);
    int GetVoltageMax(int n, char* result);
    int GetVoltageMin(int n, char* result);
    int GetVoltageStatusDescription(int n, char* result);
    int GetVoltageSensorType(int n, unsigned char& type);
    int GetTemperatureCurrent(int n, char* result);
    int GetTemperatureEntityID(int n, unsigned char& entityID);
    int GetTemperatureIDString(int n, char* result);
    int GetTemperatureSensorNumber(int n, unsigned char& sensorNumber);
    int GetTemperatureStatusDescription(int n, char* result);
    int GetTemperatureSensorType(int n, unsigned char& type);
    int GetFanSensorThreshold(int n, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic);
    int GetVoltageSensorThreshold(int n, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic);
    int GetTemperatureSensorThreshold(int n, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic);

    // Thresholds.
    int GetSensorNumberInfo(unsigned char deviceID, unsigned char sensorType, int recordNumber,
                            SensorNumberInfo& sni);
    int GetThreshold(int sensorOrder, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic);
    int GetSensorFormulaParameter(unsigned char sensorOrder, SensorFormulaParameter& sfp);
    int GetSensorFormulaParameter(int sensorOrder, SensorFormulaParameter& sfp);
    int GetValueConversion(SensorFormulaParameter sfp, unsigned char& RawReadingValue,
                           double ConvertedReadingValue);
    int SetSensorThreshold(unsigned char number, SensorThresholdInfoRaw stir);
    // Places newThreshold as the selected threshold of stir and moves its neighbours so
    // that the settable thresholds stay in ascending order. Always 0.
    int SetThresholdOrder(SensorThresholdInfoRaw& stir, int thresholdFlag, unsigned char newThreshold);

    // The watchdog and the firmware revision.
    int SetWatchDogTimer(unsigned char timerAction, int timeOutValue);
    int ResetWatchDogTimer();
    int GetWatchDogTimer(int& timerAcion, int& timeOutValue, int& presentTimeOutValue);
    int GetDeviceID(unsigned char* majorFirmwareRevision, unsigned char* minorFirmwareRevision);

    // The FRU inventory, forwarded to fru.
    int GetFRUInfo();
    int GetBoardManufacturer(char* result);
    int GetBoardProductName(char* result);
    int GetBoardSerialNumber(char* result);
    int GetBoardPartNumber(char* result);
    int GetChassisPartNumber(char* result);
    int GetChassisSerialNumber(char* result);
    int GetProductManufacturerName(char* result);
    int GetProductPartName(char* result);
    int GetProductSerialNumber(char* result);
    int GetProductVersion(char* result);
    int GetProductAssertTag(char* result);

    // Channels, LAN and users.
    int GetChannelInfo(unsigned char channelNum, ChannelInfo* pCI);
    int GetLANChannelInfo(ChannelInfo* pCI);
    int SetLANParameter(LANParameter lp);
    // The password goes to the BMC and nowhere else; the request bytes that carried it
    // are overwritten after the exchange.
    int SetUserInfo(unsigned char userID, const char* userName, const char* passward);

    Sensor sensor;
    FRU fru;

    // The commands of the facade's own requests, as the base class names them.
    enum {
        Get_SDR_RepositoryInfo = IPMIbase::Get_SDR_RepositoryInfo,
        Get_SDR = IPMIbase::Get_SDR,
        Get_sensor_reading = IPMIbase::Get_sensor_reading,
        Get_channel_auth_capability = IPMIbase::Get_channel_auth_capability,
        Get_session_challenge = IPMIbase::Get_session_challenge,
        Activate_session = IPMIbase::Activate_session,
        Set_session_priviledge_level = IPMIbase::Set_session_priviledge_level,
        close_session = IPMIbase::close_session,
        Get_session_info = IPMIbase::Get_session_info,
        Get_auth_code = IPMIbase::Get_auth_code,
        Set_channel_access = IPMIbase::Set_channel_access,
        Get_channel_access = IPMIbase::Get_channel_access,
        Get_channel_info = IPMIbase::Get_channel_info,
        Set_user_access = IPMIbase::Set_user_access,
        Get_user_access = IPMIbase::Get_user_access,
        Set_user_name = IPMIbase::Set_user_name,
        Get_user_name = IPMIbase::Get_user_name,
        Set_user_passwd = IPMIbase::Set_user_passwd,
        Set_LAN_parameter = tamrin::ipmi::transport::SetLanParameters,
    } command;
    enum {
        SENSOR_TYPE_TEMPERATURE = 1,
        SENSOR_TYPE_VOLTAGE = 2,
        SENSOR_TYPE_FAN = 4,
        SENSOR_TYPE_POWER_SUPPLY = 8,
        SENSOR_TYPE_POWER_UNIT = 9,
        SENSOR_TYPE_COOLING_DEVICE = 10,
    } SensorType;
    enum {
        ENTITY_PROCESSOR = 3,
        ENTITY_DISK = 4,
        ENTITY_PERIPHERAL = 5,
        ENTITY_SYSTEM_BOARD = 7,
        ENTITY_MEMORY_MODULE = 8,
        ENTITY_POWER_SUPPLY = 10,
        ENTITY_FAN = 29,
    } EntityID;
    enum { FULL_SENSOR_RECORD = 1 } RecordType;
    // Selectors of SetThresholdInfo and SetThresholdOrder. Four of them share their names
    // with the threshold mask bits of SensorRecords.h; inside the class the selectors win.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum {
        THRESHOLD_LOWER_WARNING = 0,
        THRESHOLD_LOWER_CRITICAL = 1,
        THRESHOLD_LOWER_NON_RECOVERABLE = 2,
        THRESHOLD_UPPER_WARNING = 3,
        THRESHOLD_UPPER_CRITICAL = 4,
        THRESHOLD_UPPER_NON_RECOVERABLE = 5,
    } thresholdFlag;
#pragma GCC diagnostic pop

private:
    int Request(unsigned char netFn, unsigned char cmd, const unsigned char* data, int dataLength,
                int answerBytes = 0);
};

#endif
