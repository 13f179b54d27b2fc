/*
 * Keeps user names and passwords in two maps keyed by the low six bits of the request's first
 * byte, and answers the three user commands from them. A command it handles is claimed even when
 * its data are malformed, with an error completion code; other requests are declined.
 */
#include "platform/machine/BmcUsers.h"

#include <cstddef>

namespace tamrin::platform::machine {

namespace {

constexpr size_t NameBytes = 16;
constexpr uint8_t UserIdBits = 0x3F;
constexpr uint8_t Password20 = 0x80;    // operation byte: a 20-byte password follows
// Operations of Set User Password, bits 1..0.
enum : uint8_t { DISABLE_USER = 0, ENABLE_USER = 1, SET_PASSWORD = 2, TEST_PASSWORD = 3 };
constexpr uint8_t CC_PASSWORD_TEST_FAILED = 0x80;

} // namespace

bool BmcUsers::answer(const BmcRequest& request, BmcAnswer& answer)
{
    if (request.netFn != netfn::App)
        return false;
    const Bytes& data = request.data;
    switch (request.cmd) {
    case app::SetUserName:
        if (data.size() != 1 + NameBytes) {
            answer = {cc::RequestLengthInvalid, {}};
        } else {
            // Stored whole, padding included, so Get User Name returns the same 16 bytes.
            names_[data[0] & UserIdBits] = Bytes(data.begin() + 1, data.end());
            answer = {cc::Ok, {}};
        }
        return true;
    case app::GetUserName: {
        // Empty data are treated like an unknown user, which avoids reading data[0].
        const auto found = data.empty() ? names_.end() : names_.find(data[0] & UserIdBits);
        answer = found == names_.end() ? BmcAnswer{cc::InvalidDataField, {}} : BmcAnswer{cc::Ok, found->second};
        return true;
    }
    case app::SetUserPassword:
        answer = password(data);
        return true;
    default:
        return false;
    }
}

// User ID, operation, then for setting and testing the password in 16 or 20 bytes.
BmcAnswer BmcUsers::password(const Bytes& data)
{
    if (data.size() < 2)
        return {cc::RequestLengthInvalid, {}};
    const uint8_t user = data[0] & UserIdBits;
    const uint8_t operation = data[1] & 0x03;
    if (operation == DISABLE_USER || operation == ENABLE_USER)
        return {cc::Ok, {}};
    // The size flag shares the first byte with the user ID: 0x82 means user 2 with a 20-byte
    // password, so the data must be 22 bytes long.
    const size_t length = data[0] & Password20 ? 20 : 16;
    if (data.size() != 2 + length)
        return {cc::RequestLengthInvalid, {}};
    const Bytes given(data.begin() + 2, data.end());
    if (operation == SET_PASSWORD) {
        passwords_[user] = given;
        return {cc::Ok, {}};
    }
    const auto found = passwords_.find(user);
    // The comparison covers length too: a password set in 16 bytes fails a 20-byte test. A user
    // without a password fails with the same code.
    return found != passwords_.end() && found->second == given ? BmcAnswer{cc::Ok, {}}
                                                               : BmcAnswer{CC_PASSWORD_TEST_FAILED, {}};
}

} // namespace tamrin::platform::machine
