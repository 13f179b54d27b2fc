// The simulated BMC's FRU device 0, served from bmc/fru.bin (a raw FRU image as
// `ipmitool fru read 0 FILE` writes it): Get FRU Inventory Area Info and Read FRU Data.
// Without the file the device is not present.
#ifndef TAMRIN_MACHINE_FRU_INVENTORY_H
#define TAMRIN_MACHINE_FRU_INVENTORY_H

#include "platform/machine/BmcService.h"

#include <string>

namespace tamrin::platform::machine {

class FruInventory final : public BmcService {
public:
    explicit FruInventory(const std::string& path);
    bool answer(const BmcRequest& request, BmcAnswer& answer) override;

private:
    BmcAnswer read(const Bytes& data) const;

    bool present_ = false;
    Bytes image_;
};

} // namespace tamrin::platform::machine

#endif
