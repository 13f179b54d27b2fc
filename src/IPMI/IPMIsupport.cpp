/*
 * Gathers sensor data, FRU strings and BMC settings behind one object. The sensor and inventory
 * calls go straight to the members sensor and fru, while the watchdog, channel, LAN and user calls
 * build their own request bytes and send them through Request. Request hands them to Transact, and
 * a caller that wants data reads it from ResponseBuffer straight afterwards, before another
 * exchange can replace it. Discovery has a fixed order in GetSensorInfo: the record count, then
 * the sensor numbers, then the category tables.
 */
#include "IPMI/IPMIsupport.h"

#include <cstring>

namespace {

// Set Watchdog Timer: timer use SMS/OS with the don't-stop bit clear, so the command
// stops a running timer; time-outs in ms, sent in units of 100 ms.
constexpr unsigned char TimerUseSmsOs = 0x04;
constexpr unsigned char TimeoutActionMask = 0x07;
// Both limits are themselves accepted. The longest time-out gives a count of 999000 / 100 = 9990,
// which fits the two count bytes of the request.
constexpr int ShortestTimeout = 10000;
constexpr int LongestTimeout = 999000;
constexpr int CountdownUnit = 100;
constexpr int WatchdogAnswer = 8;     // Get Watchdog Timer: use, actions, pre-time-out, flags, two counts

constexpr int LanChannels = 7;          // channels 1 to 7 are asked for a LAN
constexpr int UserFieldBytes = 16;      // user name and password
constexpr unsigned char SetPassword = 0x02;
constexpr unsigned char NoUpperBound = 0xFF; // the top of the raw range

// A user name or password field: the first 16 characters of `text`, zeros after them.
void UserField(unsigned char* field, const char* text)
{
    // Writes no zeros itself: the padding comes from the caller's array, which must be zeroed
    // beforehand, as both arrays in SetUserInfo are. A text of 16 characters or more fills the
    // field and leaves no terminator.
    std::memcpy(field, text, strnlen(text, UserFieldBytes));
}

} // namespace

IPMIsupport::IPMIsupport() : sensor(), fru(), command(), SensorType(), EntityID(), RecordType(), thresholdFlag()
{
    // Runs after sensor and fru have been constructed. The readiness tested in Request belongs to
    // this object; the count getters ask sensor for its own.
    IPMIbase::InitIpmiBase();
}

IPMIsupport::~IPMIsupport() = default;

// ---------------------------------------------------------------------------------------
// Discovery and the sensor accessors

int IPMIsupport::GetSensorInfo()
{
    if (!IsInitOK())
        return -1;
    int RecordCount = 0, version = 0;
    // The order matters: the first call fills RecordCount, which the second call and the category
    // step then take as input. The || skips the walk when the count could not be read. The version
    // is not used further.
    if (sensor.GetSDRRepositoryInfo(RecordCount, version) != 0 || sensor.GetSensorNumbers(RecordCount) != 0)
        return -1;
    return GetCategorySensorsInfo(RecordCount);
}

int IPMIsupport::GetCategorySensorsInfo(int RecordCount)
{
    // The first step that fails ends the chain, so the later categories are not asked for.
    if (sensor.GetFanSensorsInfo(RecordCount) != 0 || sensor.GetVoltSensorsInfo(RecordCount) != 0 ||
        sensor.GetTemSensorsInfo(RecordCount) != 0 || sensor.GetProcessorSensorInfo(RecordCount) != 0)
        return -1;
    return 0;
}

// A count of 0 can mean either that sensor is not ready or that its table holds no fans; the two
// cases look the same to the caller. The next two getters behave alike.
int IPMIsupport::GetFanSensorsNum() { return sensor.IsInitOK() ? sensor.FSInfo.quantity : 0; }
int IPMIsupport::GetVoltSensorsNum() { return sensor.IsInitOK() ? sensor.VSInfo.quantity : 0; }
int IPMIsupport::GetTemSensorsNum() { return sensor.IsInitOK() ? sensor.TSInfo.quantity : 0; }

int IPMIsupport::GetSDRRepositoryInfo(int& RecordCount, int& version)
{
    return sensor.GetSDRRepositoryInfo(RecordCount, version);
}
int IPMIsupport::GetSensorNumbers(int RecordCount) { return sensor.GetSensorNumbers(RecordCount); }

int IPMIsupport::GetFanEntityID(int n, unsigned char& entityID) { return sensor.GetFanEntityID(n, entityID); }
int IPMIsupport::GetFanIDString(int n, char* result) { return sensor.GetFanIDString(n, result); }
int IPMIsupport::GetFanSensorNumber(int n, unsigned char& sensorNumber) { return sensor.GetFanSensorNumber(n, sensorNumber); }
int IPMIsupport::GetFanSpeed(int n, char* result) { return sensor.GetFanSpeed(n, result); }
int IPMIsupport::GetFanStatusDescription(int n, char* result) { return sensor.GetFanStatusDescription(n, result); }
int IPMIsupport::GetFanSensorType(int n, unsigned char& type) { return sensor.GetFanSensorType(n, type); }
int IPMIsupport::GetVoltageEntityID(int n, unsigned char& entityID) { return sensor.GetVoltageEntityID(n, entityID); }
int IPMIsupport::GetVoltageIDString(int n, char* result) { return sensor.GetVoltageIDString(n, result); }
int IPMIsupport::GetVoltageCurrent(int n, char* result) { return sensor.GetVoltageCurrent(n, result); }
int IPMIsupport::GetVoltageSensorNumber(int n, unsigned char& sensorNumber)
{
    return sensor.GetVoltageSensorNumber(n, sensorNumber);
}
int IPMIsupport::GetVoltageMax(int n, char* result) { return sensor.GetVoltageMax(n, result); }
int IPMIsupport::GetVoltageMin(int n, char* result) { return sensor.GetVoltageMin(n, result); }
int IPMIsupport::GetVoltageStatusDescription(int n, char* result) { return sensor.GetVoltageStatusDescription(n, result); }
int IPMIsupport::GetVoltageSensorType(int n, unsigned char& type) { return sensor.GetVoltageSensorType(n, type); }
int IPMIsupport::GetTemperatureCurrent(int n, char* result) { return sensor.GetTemperatureCurrent(n, result); }
int IPMIsupport::GetTemperatureEntityID(int n, unsigned char& entityID)
{
    return sensor.GetTemperatureEntityID(n, entityID);
}
int IPMIsupport::GetTemperatureIDString(int n, char* result) { return sensor.GetTemperatureIDString(n, result); }
int IPMIsupport::GetTemperatureSensorNumber(int n, unsigned char& sensorNumber)
{
    return sensor.GetTemperatureSensorNumber(n, sensorNumber);
}
int IPMIsupport::GetTemperatureStatusDescription(int n, char* result)
{
    return sensor.GetTemperatureStatusDescription(n, result);
}
int IPMIsupport::GetTemperatureSensorType(int n, unsigned char& type) { return sensor.GetTemperatureSensorType(n, type); }

int IPMIsupport::GetFanSensorThreshold(int n, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic)
{
    return sensor.GetFanSensorThreshold(n, stir, stic);
}
int IPMIsupport::GetVoltageSensorThreshold(int n, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic)
{
    return sensor.GetVoltageSensorThreshold(n, stir, stic);
}
int IPMIsupport::GetTemperatureSensorThreshold(int n, SensorThresholdInfoRaw& stir,
                                               SensorThresholdInfoConverted& stic)
{
    return sensor.GetTemperatureSensorThreshold(n, stir, stic);
}

// ---------------------------------------------------------------------------------------
// Thresholds

int IPMIsupport::GetSensorNumberInfo(unsigned char deviceID, unsigned char sensorType, int recordNumber,
                                     SensorNumberInfo& sni)
{
    return sensor.GetSensorNumberInfo(deviceID, sensorType, recordNumber, sni);
}

int IPMIsupport::GetThreshold(int sensorOrder, SensorThresholdInfoRaw& stir, SensorThresholdInfoConverted& stic)
{
    // Folds each nonzero result into -1, whereas the neighbouring forwarders return what sensor
    // gave them.
    return sensor.GetThreshold(sensorOrder, stir, stic) == 0 ? 0 : -1;
}

int IPMIsupport::GetSensorFormulaParameter(unsigned char sensorOrder, SensorFormulaParameter& sfp)
{
    return sensor.GetSensorFormulaParameter(sensorOrder, sfp);
}

// The argument's type picks the overload: a plain int literal comes here, an unsigned char
// variable goes to the one above.
int IPMIsupport::GetSensorFormulaParameter(int sensorOrder, SensorFormulaParameter& sfp)
{
    return sensor.GetSensorFormulaParameter(sensorOrder, sfp);
}

int IPMIsupport::GetValueConversion(SensorFormulaParameter sfp, unsigned char& RawReadingValue,
                                    double ConvertedReadingValue)
{
    return sensor.GetValueConversion(sfp, RawReadingValue, ConvertedReadingValue);
}

int IPMIsupport::SetSensorThreshold(unsigned char number, SensorThresholdInfoRaw stir)
{
    return sensor.SetSensorThreshold(number, stir);
}

// Changes only the struct in memory; sending it to the BMC is a separate call to
// SetSensorThreshold. The settable thresholds are copied into a compact array, the new value is
// put in its place, neighbours that are now out of order are pushed away from it, and the result
// is copied back.
int IPMIsupport::SetThresholdOrder(SensorThresholdInfoRaw& stir, int thresholdFlag_, unsigned char newThreshold)
{
    // The six thresholds from lowest to highest, with their selectors and mask bits.
    const struct {
        // A reference into stir, so that the final loop writes to the caller's struct. The const
        // on the table protects the reference and not the byte behind it.
        unsigned char& value;
        int selector;
        unsigned char mask;
    } ladder[6] = {
        /* 1 */ {stir.LowerNonRecoverThreshold, THRESHOLD_LOWER_NON_RECOVERABLE, 0x04},
        /* 2 */ {stir.LowerCriticalThreshold, THRESHOLD_LOWER_CRITICAL, 0x02},
        /* 3 */ {stir.LowerNonCriticalThreshold, THRESHOLD_LOWER_WARNING, 0x01},
        /* 4 */ {stir.UpperNonCriticalThresholdValue, THRESHOLD_UPPER_WARNING, 0x08},
        /* 5 */ {stir.UpperCriticalThresholdValue, THRESHOLD_UPPER_CRITICAL, 0x10},
        /* 6 */ {stir.UpperNonRecoverThresholdValue, THRESHOLD_UPPER_NON_RECOVERABLE, 0x20},
    };
    // Held as int because the pushes below compute one less than 0 or one more than 255, which
    // would wrap round in an unsigned char before the bound is applied.
    int T[6];
    unsigned char* fields[6];
    int size = 0, p = 0;
    for (const auto& step : ladder) {
        // Thresholds that cannot be set are left out and keep their values, so a neighbour below
        // means the nearest settable one. With settableFlag 0x1B, for example, both
        // non-recoverable thresholds drop out and four entries remain.
        if (!(stir.settableFlag & step.mask))
            continue;
        // Must come before size is advanced, since p is the selected threshold's index in the
        // compact array and not in the ladder.
        if (step.selector == thresholdFlag_)
            p = size;
        fields[size] = &step.value;
        T[size++] = step.selector == thresholdFlag_ ? newThreshold : step.value;
    }
    const int L = size - 1;
    // A record without an upper bound is bounded by the top of the raw range.
    const int upperBound = stir.MaxThreshold != 0 ? stir.MaxThreshold : NoUpperBound;
    const int lowerBound = stir.MinThreshold;
    // Pushes lower neighbours down, one step at a time. With 5, 10, 15 and the third set to 8, the
    // second becomes 7, and the first stays at 5 because 7 is already above it. Equal values are
    // left alone, and neighbours pushed against the lower bound may end up equal.
    if (size > 0 && p > 0 && T[p] < T[p - 1])
        for (int k = p; k >= 1; --k)
            if (T[k] < T[k - 1])
                T[k - 1] = T[k] - 1 > lowerBound ? T[k] - 1 : lowerBound;
    // The mirror image going upwards. With 80, 90, 100 and the first set to 95, the second becomes
    // 96 and the third stays at 100. With 254, 240, 250 and a bound of 255, both neighbours end at
    // 255.
    if (size > 0 && p < L && T[p] > T[p + 1])
        for (int k = p; k <= L - 1; ++k)
            if (T[k] > T[k + 1])
                T[k + 1] = T[k] + 1 < upperBound ? T[k] + 1 : upperBound;
    for (int i = 0; i < size; ++i)
        *fields[i] = static_cast<unsigned char>(T[i]);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Requests of the facade itself

// One request to the BMC from the facade's own record: 0, or -1 when the driver is not
// ready, the driver call fails, the BMC refuses, or its answer is shorter than the
// `answerBytes` the caller reads.
int IPMIsupport::Request(unsigned char netFn, unsigned char cmd, const unsigned char* data, int dataLength,
                         int answerBytes)
{
    if (!IsInitOK())
        return -1;
    int length = 0;
    const unsigned char completionCode =
        Transact(netFn, cmd, tamrin::ipmi::BmcAddress, data, dataLength, length);
    // The default answerBytes of 0 makes the length test pass for commands whose answer is not
    // read. A caller that reads the buffer names the size it needs, so that a short answer fails
    // here and leftover bytes are not taken for data.
    return completionCode == 0 && length >= answerBytes ? 0 : -1;
}

int IPMIsupport::SetWatchDogTimer(unsigned char timerAction, int timeOutValue)
{
    if (!IsInitOK() || timeOutValue < ShortestTimeout || timeOutValue > LongestTimeout)
        return -1;
    // The division drops any part below 100 ms, so 10050 is sent as 100 units, or 10 seconds.
    const int countdown = timeOutValue / CountdownUnit;
    const unsigned char data[6] = {
        TimerUseSmsOs,
        static_cast<unsigned char>(timerAction & TimeoutActionMask),
        0, // pre-time-out interval
        0, // expiration flags to clear
        static_cast<unsigned char>(countdown & 0xFF),
        static_cast<unsigned char>(countdown >> 8),
    };
    return Request(APP_CMD, set_watchdog_timer, data, 6);
}

// In IPMI this command starts the countdown, or restarts it from the value last set, so
// SetWatchDogTimer has to come first.
int IPMIsupport::ResetWatchDogTimer() { return Request(APP_CMD, reset_watchdog_timer, nullptr, 0); }

int IPMIsupport::GetWatchDogTimer(int& timerAcion, int& timeOutValue, int& presentTimeOutValue)
{
    // On failure the three output arguments keep the values they had.
    if (Request(APP_CMD, get_watchdog_timer, nullptr, 0, WatchdogAnswer) != 0)
        return -1;
    const unsigned char* answer = ResponseBuffer;
    timerAcion = answer[1] & TimeoutActionMask;
    // Undoes the split made in SetWatchDogTimer: 0x58 and 0x02 give 600 units, or 60000 ms. Bytes
    // 4 and 5 hold the initial count, bytes 6 and 7 the one still running down.
    timeOutValue = (answer[4] | answer[5] << 8) * CountdownUnit;
    presentTimeOutValue = (answer[6] | answer[7] << 8) * CountdownUnit;
    return 0;
}

int IPMIsupport::GetDeviceID(unsigned char* majorFirmwareRevision, unsigned char* minorFirmwareRevision)
{
    // Goes through sensor and not through Request, so this object's own readiness is not tested
    // here. GetBMCVersion has already turned away null pointers before it calls this.
    return sensor.GetDeviceID(majorFirmwareRevision, minorFirmwareRevision);
}

// ---------------------------------------------------------------------------------------
// The FRU inventory

int IPMIsupport::GetFRUInfo() { return fru.GetFRUInfo(); }
int IPMIsupport::GetBoardManufacturer(char* result) { return fru.GetBoardManufacturer(result); }
int IPMIsupport::GetBoardProductName(char* result) { return fru.GetBoardProductName(result); }
int IPMIsupport::GetBoardSerialNumber(char* result) { return fru.GetBoardSerialNumber(result); }
int IPMIsupport::GetBoardPartNumber(char* result) { return fru.GetBoardPartNumber(result); }
int IPMIsupport::GetChassisPartNumber(char* result) { return fru.GetChassisPartNumber(result); }
int IPMIsupport::GetChassisSerialNumber(char* result) { return fru.GetChassisSerialNumber(result); }
int IPMIsupport::GetProductManufacturerName(char* result) { return fru.GetProductManufacturerName(result); }
int IPMIsupport::GetProductPartName(char* result) { return fru.GetProductPartName(result); }
int IPMIsupport::GetProductSerialNumber(char* result) { return fru.GetProductSerialNumber(result); }
int IPMIsupport::GetProductVersion(char* result) { return fru.GetProductVersion(result); }
// The spelling differs on purpose of the call: the name here has Assert, the fru method it reaches
// has Asset.
int IPMIsupport::GetProductAssertTag(char* result) { return fru.GetProductAssetTag(result); }

// ---------------------------------------------------------------------------------------
// Channels, LAN and users

int IPMIsupport::GetChannelInfo(unsigned char channelNum, ChannelInfo* pCI)
{
    if (!pCI || Request(APP_CMD, Get_channel_info, &channelNum, 1) != 0)
        return -1;
    pCI->channelNumber = channelNum;
    pCI->channelMediatype = ResponseBuffer[1];
    pCI->channelProtocoltype = ResponseBuffer[2];
    return 0;
}

int IPMIsupport::GetLANChannelInfo(ChannelInfo* pCI)
{
    if (!pCI)
        return -1;
    // Filled in place of the caller's struct, so a request that fails during the search leaves
    // *pCI unchanged.
    ChannelInfo CI = {};
    for (int i = 1; i <= LanChannels; ++i) {
        if (GetChannelInfo(static_cast<unsigned char>(i), &CI) != 0)
            return -1;
        // Stops at the lowest-numbered LAN channel; later ones are not asked for.
        if (CI.channelMediatype == LAN_802_3)
            break;
    }
    *pCI = CI;
    return 0;
}

int IPMIsupport::SetLANParameter(LANParameter lp)
{
    const unsigned char* ip = lp.IPAddress;
    const unsigned char* mac = lp.MACAddress;
    const unsigned char* mask = lp.SubnetMask;
    // Parameter selector, then its data; the channel goes first in every request.
    const struct {
        // Seven bytes fit the longest entry, a selector and six MAC octets. The length counts the
        // selector too, and port numbers go low byte first: 623 is 0x026F, hence 0x6F, 0x02.
        unsigned char bytes[7];
        int length;
    } steps[12] = {
        /* 1 Set In Progress: in progress */ {{0, 0x01}, 2},
        /* 2 IP Address */ {{3, ip[0], ip[1], ip[2], ip[3]}, 5},
        /* 3 IP Address Source: BIOS or system software */ {{4, 0x03}, 2},
        /* 4 MAC Address */ {{5, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]}, 7},
        /* 5 Subnet Mask */ {{6, mask[0], mask[1], mask[2], mask[3]}, 5},
        /* 6 IPv4 Header: TTL 64, don't fragment, minimise delay */ {{7, 0x40, 0x40, 0x10}, 4},
        /* 7 Primary RMCP Port 623 */ {{8, 0x6F, 0x02}, 3},
        /* 8 Secondary RMCP Port 664 */ {{9, 0x98, 0x02}, 3},
        /* 9 BMC-generated ARP control: gratuitous ARPs */ {{10, 0x01}, 2},
        /* 10 Gratuitous ARP interval: 4 x 500 ms */ {{11, 0x04}, 2},
        /* 11 Set In Progress: commit write */ {{0, 0x02}, 2},
        /* 12 Set In Progress: complete */ {{0, 0x00}, 2},
    };
    // The table order is the protocol: Set In Progress opens the change, and commit and complete
    // close it, so new parameters belong between them.
    for (const auto& step : steps) {
        unsigned char data[8] = {lp.channelNumber};
        std::memcpy(data + 1, step.bytes, size_t(step.length));
        // The extra 1 counts the channel byte, so the MAC step sends 8 bytes, exactly the size of
        // data.
        if (Request(TRASPORT_CMD, Set_LAN_parameter, data, 1 + step.length) != 0)
            return -1;
    }
    return 0;
}

int IPMIsupport::SetUserInfo(unsigned char userID, const char* userName, const char* passward)
{
    if (!userName || !passward)
        return -1;
    unsigned char name[1 + UserFieldBytes] = {userID};
    UserField(name + 1, userName);
    // The name goes first, and if it is refused the password is not sent at all.
    if (Request(APP_CMD, Set_user_name, name, sizeof name) != 0)
        return -1;
    // The zero-filled rest of the array is the padding that UserField relies on. The request is 18
    // bytes: user, operation and the 16-byte field.
    unsigned char password[2 + UserFieldBytes] = {userID, SetPassword};
    UserField(password + 2, passward);
    // The result is kept in a variable so that the wipe below runs whether or not the BMC accepted
    // the password.
    const int result = Request(APP_CMD, Set_user_passwd, password, sizeof password);
    Wipe(password, sizeof password);
    return result;
}
