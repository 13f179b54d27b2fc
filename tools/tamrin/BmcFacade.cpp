/*
 * Drives a C++ object of the library through function pointers looked up by symbol name, in raw
 * memory that the Facade owns. open() must succeed first: it constructs the object, and the other
 * calls pass its address, or that of its fru or sensor part, as the hidden first argument. A
 * LibraryCall is held around the calls into the library. A symbol that is absent makes its own
 * operation fail or come back empty, not the whole facade. The destructor ends the object before
 * its memory is released.
 */
#include "BmcFacade.h"

#include <cstring>

namespace bmc {

// The constructor fills the raw bytes of Room, so a class larger than that would be built past its
// end. The sizes and the offsets below come from the header compiled here, so it must describe the
// class the library was built with.
static_assert(sizeof(IPMIsupport) <= FacadeRoom, "IPMIsupport outgrew the room kept for it");
static_assert(alignof(IPMIsupport) <= 16, "IPMIsupport needs a stricter alignment");

namespace {

// The members, by their decorated names; each takes the object first. IsInitOK is
// IPMIbase's, whose part begins the object.
constexpr const char* ConstructorName = "_ZN11IPMIsupportC1Ev";
// D1 destroys the object without freeing its memory, which belongs to room_; the deleting form,
// D0, would free it as well.
constexpr const char* DestructorName = "_ZN11IPMIsupportD1Ev";
constexpr const char* InitOkName = "_ZN8IPMIbase8IsInitOKEv";
constexpr const char* FruInfoName = "_ZN11IPMIsupport10GetFRUInfoEv";
constexpr const char* ChannelInfoName = "_ZN11IPMIsupport14GetChannelInfoEhP11ChannelInfo";
constexpr const char* LanChannelName = "_ZN11IPMIsupport17GetLANChannelInfoEP11ChannelInfo";
constexpr const char* LanParameterName = "_ZN11IPMIsupport15SetLANParameterE12LANParameter";
constexpr const char* UserInfoName = "_ZN11IPMIsupport11SetUserInfoEhPKcS1_";
// The thresholds: the facade's walk and lookup, and its `sensor` member's conversion and
// request.
constexpr const char* RepositoryInfoName = "_ZN11IPMIsupport20GetSDRRepositoryInfoERiS0_";
constexpr const char* SensorWalkName = "_ZN11IPMIsupport16GetSensorNumbersEi";
constexpr const char* SensorLookupName = "_ZN11IPMIsupport19GetSensorNumberInfoEhhiR16SensorNumberInfo";
constexpr const char* ThresholdName =
    "_ZN11IPMIsupport12GetThresholdEiR22SensorThresholdInfoRawR28SensorThresholdInfoConverted";
constexpr const char* FormulaName =
    "_ZN11IPMIsupport25GetSensorFormulaParameterEiR22SensorFormulaParameter";
constexpr const char* ConversionName = "_ZN6Sensor17ReadingConversionE22SensorFormulaParameterh";
constexpr const char* ThresholdRequestName =
    "_ZN6Sensor18GetSensorThresholdEh22SensorFormulaParameterR22SensorThresholdInfoRawR28"
    "SensorThresholdInfoConverted";
// The facade has no accessor for the product name; its `fru` member has.
constexpr const char* FruProductName = "_ZN3FRU14GetProductNameEPc";

using Member = void (*)(void*);
using IntMember = int (*)(void*);
using TextMember = int (*)(void*, char*);
using ChannelMember = int (*)(void*, unsigned char, ChannelInfo*);
using LanChannelMember = int (*)(void*, ChannelInfo*);
using LanMember = int (*)(void*, LANParameter);
using UserMember = int (*)(void*, unsigned char, const char*, const char*);
using RepositoryMember = int (*)(void*, int&, int&);
using WalkMember = int (*)(void*, int);
using LookupMember = int (*)(void*, unsigned char, unsigned char, int, SensorNumberInfo&);
using ThresholdMember = int (*)(void*, int, SensorThresholdInfoRaw&, SensorThresholdInfoConverted&);
using FormulaMember = int (*)(void*, int, SensorFormulaParameter&);
using ConversionMember = double (*)(void*, SensorFormulaParameter, unsigned char);
using RequestMember = int (*)(void*, unsigned char, SensorFormulaParameter, SensorThresholdInfoRaw&,
                              SensorThresholdInfoConverted&);

// The FRU texts, by the accessor that gives each (on the facade, or on its `fru`).
const struct {
    // Looked up at each fru() call; when the library lacks it, the text stays empty.
    const char* symbol;
    // Byte offset in FruTexts at which the accessor writes. The accessor is given no length, so
    // the field must have room for the longest text it can produce.
    size_t field;
    // Chooses the object passed first: a member of FRU must get the address of the fru part, not
    // that of the whole facade.
    bool onFru;
} fruAccessors[] = {
    {"_ZN11IPMIsupport20GetBoardManufacturerEPc", offsetof(FruTexts, BoardManufacturer), false},
    {"_ZN11IPMIsupport19GetBoardProductNameEPc", offsetof(FruTexts, BoardProductName), false},
    {"_ZN11IPMIsupport20GetBoardSerialNumberEPc", offsetof(FruTexts, BoardSerialNumber), false},
    {"_ZN11IPMIsupport18GetBoardPartNumberEPc", offsetof(FruTexts, BoardPartNumber), false},
    {"_ZN11IPMIsupport20GetChassisPartNumberEPc", offsetof(FruTexts, ChassisPartNumber), false},
    {"_ZN11IPMIsupport22GetChassisSerialNumberEPc", offsetof(FruTexts, ChassisSerialNumber), false},
    {"_ZN11IPMIsupport26GetProductManufacturerNameEPc", offsetof(FruTexts, ProductManufacturerName),
     false},
    {FruProductName, offsetof(FruTexts, ProductName), true},
    {"_ZN11IPMIsupport18GetProductPartNameEPc", offsetof(FruTexts, ProductPartName), false},
    {"_ZN11IPMIsupport17GetProductVersionEPc", offsetof(FruTexts, ProductVersion), false},
    {"_ZN11IPMIsupport22GetProductSerialNumberEPc", offsetof(FruTexts, ProductSerialNumber), false},
    {"_ZN11IPMIsupport19GetProductAssertTagEPc", offsetof(FruTexts, ProductAssetTag), false},
};

// Where `fru` lies in the object. The class is not standard-layout (it has a virtual
// table), but its one base is not virtual, so the offset is fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t FruOffset = offsetof(IPMIsupport, fru);
// Added to object_ to call members of Sensor, and the start from which the sensor table's pointer
// is found.
constexpr size_t SensorOffset = offsetof(IPMIsupport, sensor);
// The table of the sensors that discovery found, in `sensor`: read by offset, as the
// classes are the library's (no type information of theirs reaches the command).
constexpr size_t SensorTableOffset = SensorOffset + offsetof(Sensor, SensorsInformation);
#pragma GCC diagnostic pop

} // namespace

// made_ is set only after open() has found the destructor's symbol, so the pointer called here is
// not null. room_ is freed after this body, when the members are destroyed.
Facade::~Facade()
{
    if (!made_)
        return;
    LibraryCall guard;
    member<Member>(DestructorName)(object_);
}

// Asks only for the three symbols open() and the destructor need. The others are checked where
// they are used, so a library that lacks, say, the user call can still be opened for the rest.
// `why` is untouched on success.
bool Facade::available(std::string& why) const
{
    if (member<Member>(ConstructorName) && member<IntMember>(InitOkName) &&
        member<Member>(DestructorName))
        return true;
    why = library_.path() + " has no IPMIsupport; a newer libTamrin.so is needed";
    return false;
}

// To be called once per Facade: a second call would construct over an object that is still alive.
bool Facade::open(std::string& why)
{
    if (!available(why))
        return false;
    const auto construct = member<Member>(ConstructorName);
    const auto initOk = member<IntMember>(InitOkName);
    LibraryCall guard;
    construct(object_);
    // Set before the BMC is tested, so that an object whose BMC did not answer is destroyed too.
    made_ = true;
    // Success is 1 here, while the members called further down report it as 0.
    if (initOk(object_) != 1) {
        why = "no BMC answered";
        return false;
    }
    return true;
}

// A member this library may lack: -1 then, as a failed call.
#define CALL(Type, name, ...)                                \
    do {                                                     \
        const auto function = member<Type>(name);            \
        if (!function)                                       \
            return -1;                                       \
        LibraryCall guard;                                   \
        return function(object_, __VA_ARGS__);               \
    } while (0)

// The texts are cleared first, so after any failure they are all empty. GetFRUInfo has to succeed
// before the accessors are asked for its texts.
int Facade::fru(FruTexts& texts)
{
    std::memset(&texts, 0, sizeof texts);
    const auto read = member<IntMember>(FruInfoName);
    if (!read)
        return -1;
    LibraryCall guard;
    if (read(object_) != 0)
        return -1;
    for (const auto& accessor : fruAccessors) {
        const auto get = member<TextMember>(accessor.symbol);
        // A missing accessor is skipped and the result of a present one is not examined, so fru()
        // returns 0 even when some texts are empty.
        if (get)
            get(object_ + (accessor.onFru ? FruOffset : 0),
                reinterpret_cast<char*>(&texts) + accessor.field);
    }
    return 0;
}

int Facade::channel(unsigned char number, ChannelInfo& info)
{
    // CALL returns on both of its paths, so nothing written after it in a function would run.
    CALL(ChannelMember, ChannelInfoName, number, &info);
}

int Facade::lanChannel(ChannelInfo& info) { CALL(LanChannelMember, LanChannelName, &info); }

int Facade::setLan(const LANParameter& parameter)
{
    // The record is passed by value, so the library works on a copy and the caller's stays as it
    // was.
    CALL(LanMember, LanParameterName, parameter);
}

int Facade::setUser(unsigned char user, const char* name, const char* password)
{
    CALL(UserMember, UserInfoName, user, name, password);
}

// The list is emptied at the start, but a threshold read that fails midway returns -1 with the
// sensors gathered so far still in it. Use the list only when the result is 0.
int Facade::sensorsOf(unsigned char entity, unsigned char type, std::vector<SensorView>& sensors)
{
    sensors.clear();
    const auto info = member<RepositoryMember>(RepositoryInfoName);
    const auto walk = member<WalkMember>(SensorWalkName);
    const auto lookup = member<LookupMember>(SensorLookupName);
    const auto threshold = member<ThresholdMember>(ThresholdName);
    const auto formula = member<FormulaMember>(FormulaName);
    // All five are required before the first call, so an incomplete library fails at once instead
    // of after a walk of the repository.
    if (!info || !walk || !lookup || !threshold || !formula)
        return -1;
    LibraryCall guard;
    int count = 0, version = 0;
    // The order matters: info sets count, and || runs walk only after info has succeeded, with
    // that count. The lookup below needs the same count.
    if (info(object_, count, version) != 0 || walk(object_, count) != 0)
        return -1;
    SensorNumberInfo found{};
    if (lookup(object_, entity, type, count, found) != 0)
        return -1;
    const SensorDescription* table = nullptr;
    // Copies the pointer stored in the object, not the table. A null one must end the call here,
    // because table[view.order] is read for each sensor.
    std::memcpy(&table, object_ + SensorTableOffset, sizeof table);
    if (!table)
        return -1;
    // Stops at the smaller of the two limits: a quantity of 3 reads entries 0 to 2. A quantity of
    // 0 gives an empty list and still returns 0.
    for (int i = 0; i < found.quantity && i < SensorTableSize; ++i) {
        // order is the position in the discovery table and serves threshold, formula and table[];
        // number is what thresholdsNow() sends. The two must not be exchanged.
        SensorView view{found.sensorOrder[i], found.sensorNumber[i], "", "", {}, {}, {}};
        if (threshold(object_, view.order, view.raw, view.converted) != 0)
            return -1;
        formula(object_, view.order, view.formula);
        const SensorDescription& described = table[view.order];
        // strnlen stops at the array's end, so a name that fills it without a closing zero is
        // taken whole and nothing beyond it is read.
        view.name.assign(described.IDString, strnlen(described.IDString, sizeof described.IDString));
        view.unit.assign(described.SensorUnit, strnlen(described.SensorUnit, sizeof described.SensorUnit));
        sensors.push_back(view);
    }
    return 0;
}

// Gives 0 when the library has no conversion, which a caller cannot tell from a reading that
// converts to 0.
double Facade::value(const SensorFormulaParameter& formula, unsigned char raw)
{
    const auto convert = member<ConversionMember>(ConversionName);
    LibraryCall guard;
    return convert ? convert(object_ + SensorOffset, formula, raw) : 0;
}

// Takes a SensorView filled by sensorsOf(), since the request needs its number and formula. raw
// and converted are overwritten in place; order, name, unit and formula stay.
int Facade::thresholdsNow(SensorView& sensor)
{
    const auto request = member<RequestMember>(ThresholdRequestName);
    if (!request)
        return -1;
    LibraryCall guard;
    return request(object_ + SensorOffset, sensor.number, sensor.formula, sensor.raw,
                   sensor.converted);
}

#undef CALL

} // namespace bmc
