// bmc version | fru | channels | lan set | user set: the BMC's firmware, its inventory and
// channels, and the settings that only the class IPMIsupport reaches.
#include "Arguments.h"
#include "BmcFacade.h"
#include "Call.h"
#include "Sections.h"
#include "Terminal.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// A change made through the class: its result is the record.
template <class Change>
Section changeSection(Context& context, const char* key, const char* title, const char* member,
                      const std::string& callText, Change&& change)
{
    // The setting is changed inside this callback, so building the section is what performs the
    // change, and calling changeSection twice would ask for it twice.
    return facadeSection(context, key, title, member, callText, OutcomeType,
                         [&](bmc::Facade& facade, unsigned char* record) {
                             const Outcome outcome{change(facade)};
                             // The record is a raw byte buffer, so the Outcome is copied into it
                             // bytewise; the buffer must have room for sizeof outcome bytes. The
                             // same result is also returned to facadeSection.
                             std::memcpy(record, &outcome, sizeof outcome);
                             return outcome.result;
                         });
}

// Octets read by sscanf into `values`, checked and stored as bytes.
bool octets(int read, const unsigned (&values)[6], int count, unsigned char* bytes, unsigned most)
{
    // This test must come first: sscanf fills only the values it converted, and the rest stay
    // uninitialized. Empty text gives EOF, which fails here too.
    if (read != count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (values[i] > most)
            return false;
        bytes[i] = static_cast<unsigned char>(values[i]);
    }
    return true;
}

// Writes four bytes in the order they are written in the text, so the first octet lands in
// bytes[0].
bool ipv4(const std::string& text, unsigned char* bytes)
{
    unsigned v[6];
    char end;
    return octets(std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &v[0], &v[1], &v[2], &v[3], &end),
                  v, 4, bytes, 255);
}

// Works as ipv4 does, with six hexadecimal octets: a full address converts 6 items, and one
// character more makes it 7, which octets refuses.
bool mac(const std::string& text, unsigned char* bytes)
{
    unsigned v[6];
    char end;
    return octets(std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &end),
                  v, 6, bytes, 255);
}

// The value of an option, or empty.
std::string option(const Arguments& arguments, const char* name)
{
    // A missing option and one given with an empty value look the same to the caller, so presence
    // has to be tested with exactly.
    const std::string* value = arguments.value(name);
    return value ? *value : "";
}

// Whether the arguments give these options and no other.
bool exactly(const Arguments& arguments, std::initializer_list<const char*> names)
{
    // The two loops check opposite directions: this one finds a required option that is missing,
    // the next one an option that does not belong, such as --user given to lan set.
    for (const char* name : names)
        if (!arguments.has(name))
            return false;
    for (const auto& given : arguments.options) {
        bool known = false;
        for (const char* name : names)
            known = known || given.first == name;
        if (!known)
            return false;
    }
    return true;
}

// bmc lan set --channel N --ip A.B.C.D --mac XX:XX:XX:XX:XX:XX --netmask A.B.C.D
int bmcLanSet(Context& context, const Arguments& arguments)
{
    long long channel;
    unsigned char ip[4], mask[4], address[6];
    // Checked before any value is read, so that a missing option gets the usage text instead of a
    // complaint about an empty value.
    if (!exactly(arguments, {"channel", "ip", "mac", "netmask"}))
        return usageError("bmc lan set takes --channel N --ip A.B.C.D --mac XX:XX:XX:XX:XX:XX "
                          "--netmask A.B.C.D");
    if (!whole("--channel", option(arguments, "channel"), 1, 15, channel))
        return ExitUsage;
    // All three texts are parsed while the list is built, before the loop body runs. The loop then
    // reports the first failure in list order, so a bad ip hides a bad mac. Past the loop, all
    // three arrays are completely filled.
    for (const auto& [name, ok] : {std::pair{"ip", ipv4(option(arguments, "ip"), ip)},
                                   std::pair{"netmask", ipv4(option(arguments, "netmask"), mask)},
                                   std::pair{"mac", mac(option(arguments, "mac"), address)}})
        if (!ok)
            return usageError(std::string("--") + name + ": '" + option(arguments, name) +
                              "' is not " + (std::strcmp(name, "mac") ? "an IPv4 address A.B.C.D"
                                                                       : "a MAC address XX:XX:XX:XX:XX:XX"));
    // Value-initialized, so that members not set below reach the library as zero instead of stack
    // contents.
    LANParameter parameter{};
    // The bounds 1 to 15 given to whole make this narrowing lossless.
    parameter.channelNumber = static_cast<unsigned char>(channel);
    std::memcpy(parameter.IPAddress, ip, sizeof ip);
    std::memcpy(parameter.MACAddress, address, sizeof address);
    std::memcpy(parameter.SubnetMask, mask, sizeof mask);
    Document document("bmc lan set", context.json);
    document.add(changeSection(context, "lan", "LAN channel set", "IPMIsupport::SetLANParameter",
                               "IPMIsupport::SetLANParameter(" + std::to_string(channel) + ", " +
                                   option(arguments, "ip") + ", " + option(arguments, "mac") +
                                   ", " + option(arguments, "netmask") + ")",
                               [&](bmc::Facade& facade) { return facade.setLan(parameter); }));
    return finish(context, document, true);
}

// bmc user set --user N --name NAME; the password from the terminal or standard input.
int bmcUserSet(Context& context, const Arguments& arguments)
{
    long long user;
    const std::string name = option(arguments, "name");
    // The name is looked up before this check, which is harmless because a missing option reads as
    // empty. A name of 16 characters passes and one of 17 is refused.
    if (!exactly(arguments, {"user", "name"}) || name.empty() || name.size() > 16)
        return usageError("bmc user set takes --user N (1 to 63) --name NAME (up to 16 "
                          "characters); the password is asked for");
    if (!whole("--user", option(arguments, "user"), 1, 63, user))
        return ExitUsage;
    // Asked for only once the library can take it.
    std::string why;
    // This facade serves only for the question; the change below runs on the one that
    // facadeSection hands to the callback.
    if (!bmc::Facade(context.library).available(why)) {
        std::fprintf(stderr, "tamrin: bmc user set: %s\n", why.c_str());
        return ExitUnavailable;
    }
    // Tells the two failures of readSecret apart, so that the message can say whether the password
    // was too long or absent.
    bool tooLong = false;
    Secret password;
    if (!readSecret("BMC password: ", password, tooLong))
        return usageError(tooLong ? "a BMC password holds up to 16 characters"
                                  : "no password given");
    Document document("bmc user set", context.json);
    // The call names the user, never the password.
    document.add(changeSection(context, "user", "BMC user set", "IPMIsupport::SetUserInfo",
                               "IPMIsupport::SetUserInfo(" + std::to_string(user) + ", " + name +
                                   ")",
                               [&](bmc::Facade& facade) {
                                   // The bounds 1 to 63 keep the user number within a byte.
                                   return facade.setUser(static_cast<unsigned char>(user),
                                                         name.c_str(), password.text());
                               }));
    // The callback reads password.text() while the section is built, so clearing must wait until
    // then; it comes before finish so that the secret does not outlive its use.
    password.clear();
    return finish(context, document, true);
}

int manageBmc(Context& context, const Arguments& given)
{
    const std::vector<std::string>& arguments = given.words;
    // The reading forms refuse every option. The set forms below pass theirs on to be checked by
    // their own functions.
    if (given.options.empty() && arguments.size() == 1 && arguments[0] == "version") {
        Document document("bmc version", context.json);
        document.add(bmcVersionSection(context));
        return finish(context, document, true);
    }
    if (given.options.empty() && arguments.size() == 1 &&
        (arguments[0] == "fru" || arguments[0] == "channels")) {
        Document document("bmc " + arguments[0], context.json);
        document.add(arguments[0] == "fru" ? fruSection(context) : channelSection(context));
        return finish(context, document, true);
    }
    // Exactly two words are needed, so "lan set extra" falls through to the usage error, as does
    // "set" after any other first word.
    if (arguments.size() == 2 && arguments[1] == "set") {
        if (arguments[0] == "lan")
            return bmcLanSet(context, given);
        if (arguments[0] == "user")
            return bmcUserSet(context, given);
    }
    return usageError("bmc takes version, fru, channels, lan set or user set");
}

} // namespace

// The option list is shared by lan set and user set, so it cannot tell which option belongs to
// which; exactly does that. An option added here must also be named in the handler that takes it.
const Command bmcCommand = {
    "bmc", "bmc version | fru | channels | lan set OPTIONS | user set OPTIONS",
    "The BMC's firmware revision, its FRU inventory, its channels, and the settings of\n"
    "its LAN channel and users:\n"
    "  bmc lan set --channel N --ip A.B.C.D --mac XX:XX:XX:XX:XX:XX --netmask A.B.C.D\n"
    "  bmc user set --user N --name NAME\n"
    "A user's password is read from the terminal, or from standard input when that is\n"
    "not a terminal, never from the command line.\n",
    manageBmc, true, {{"channel", "N"}, {"ip", "A.B.C.D"}, {"mac", "XX:XX:XX:XX:XX:XX"},
                      {"netmask", "A.B.C.D"}, {"user", "N"}, {"name", "NAME"}}};
