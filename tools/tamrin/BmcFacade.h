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

namespace bmc {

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
