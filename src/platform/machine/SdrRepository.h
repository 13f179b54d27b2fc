// The simulated BMC's SDR repository, served from bmc/sdr.bin (records back to back, as
// `ipmitool sdr dump` writes them): repository information, reservations, and Get SDR
// at any offset and length, refusing answers larger than sdr-read-max.
#ifndef TAMRIN_MACHINE_SDR_REPOSITORY_H
#define TAMRIN_MACHINE_SDR_REPOSITORY_H

#include "platform/machine/BmcService.h"

#include <string>
#include <unordered_map>

namespace tamrin::platform::machine {

class SdrRepository final : public BmcService {
public:
    SdrRepository(const std::string& path, unsigned readMax);
    bool answer(const BmcRequest& request, BmcAnswer& answer) override;

private:
    struct Record {
        uint16_t id;
        Bytes bytes; // header and body
    };

    void load(const std::string& path);
    BmcAnswer info() const;
    BmcAnswer reserve();
    BmcAnswer getSdr(const Bytes& data) const;

    std::vector<Record> records_;
    std::unordered_map<uint16_t, size_t> byId_; // the first record of each ID
    unsigned readMax_;
    uint16_t reservation_ = 0; // the latest handed out; 0 before any
};

} // namespace tamrin::platform::machine

#endif
