// The BMC settings that no flat export offers (FRU inventory, channels, LAN and users),
// reached as an agent reaches them: an IPMIsupport object made in room the command keeps,
// its constructor, destructor and members resolved by their decorated names.
#ifndef TAMRIN_TOOL_BMC_FACADE_H
#define TAMRIN_TOOL_BMC_FACADE_H

#include "Library.h"
#include "Records.h"

#include "IPMI/IPMIsupport.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bmc {

// One sensor as the facade's discovery found it: its position and number, its name, its
// thresholds raw (with the readable and settable masks) and converted, and its conversion.
struct SensorView {
    int order;
    unsigned char number;
    std::string name;
    std::string unit; // "Volts"
    SensorThresholdInfoRaw raw;
    SensorThresholdInfoConverted converted;
    SensorFormulaParameter formula;
};

// Room for one IPMIsupport (its sensor tables make it large: some 116 KB); the class
// header holds it to this at compile time.
constexpr size_t FacadeRoom = 192 * 1024;

class Facade {
public:
    explicit Facade(const Library& library) : library_(library) {}
    ~Facade();
    Facade(const Facade&) = delete;
    Facade& operator=(const Facade&) = delete;

    // Whether this library has the class; `why` says what is missing when not.
    bool available(std::string& why) const;
    // Makes the object; false with the reason in `why` (a library without the class,
    // or no BMC).
    bool open(std::string& why);

    // The library's results: 0 success, -1 failure.
    int fru(FruTexts& texts);
    int channel(unsigned char number, ChannelInfo& info);
    int lanChannel(ChannelInfo& info);
    int setLan(const LANParameter& parameter);
    int setUser(unsigned char user, const char* name, const char* password);

    // Walks the BMC's repository and gives the sensors of one entity ID and sensor type,
    // in discovery order: 0, or -1 when the repository could not be read.
    int sensorsOf(unsigned char entity, unsigned char type, std::vector<SensorView>& sensors);
    // A raw byte of the sensor in its unit, by the sensor's conversion.
    double value(const SensorFormulaParameter& formula, unsigned char raw);
    // The sensor's thresholds as the BMC now holds them (Get Sensor Thresholds), into
    // its raw and converted records.
    int thresholdsNow(SensorView& sensor);

private:
    template <class Function>
    Function member(const char* name) const
    {
        return library_.function<Function>(name);
    }

    const Library& library_;
    struct Room {
        alignas(16) unsigned char bytes[FacadeRoom];
    };
    std::unique_ptr<Room> room_{new Room()};
    unsigned char* object_ = room_->bytes;
    bool made_ = false;
};

} // namespace bmc

#endif
