// The simulated BMC's users: Set User Name and Get User Name, and Set User Password,
// whose test-password operation tells whether a password is the one kept. Passwords
// stay inside the BMC: no answer carries one.
#ifndef TAMRIN_MACHINE_BMC_USERS_H
#define TAMRIN_MACHINE_BMC_USERS_H

#include "platform/machine/BmcService.h"

#include <map>

namespace tamrin::platform::machine {

class BmcUsers final : public BmcService {
public:
    bool answer(const BmcRequest& request, BmcAnswer& answer) override;

private:
    BmcAnswer password(const Bytes& data);

    std::map<uint8_t, Bytes> names_;     // 16 bytes each
    std::map<uint8_t, Bytes> passwords_; // 16 or 20 bytes each
};

} // namespace tamrin::platform::machine

#endif
