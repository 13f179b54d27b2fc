// watchdog arm ACTION SECONDS | feed | stop | status: the BMC's watchdog timer.
#include "Arguments.h"
#include "Call.h"
#include "Exports.h"
#include "Sections.h"

namespace {

// Matches the verb and the number of words together, so a known verb with a word too many ends in
// the same usage error as an unknown one. Each accepted verb adds one section to the document, and
// the shared finish at the end gives the exit status. The verbs feed, stop and arm pass
// actionSection a lambda that makes the library call, while status uses watchdogSection.
int watchdog(Context& context, const Arguments& given)
{
    const std::vector<std::string>& arguments = given.words;
    if (arguments.empty())
        return usageError("watchdog needs arm, feed, stop or status");
    const std::string& verb = arguments[0];
    Document document("watchdog " + verb, context.json);
    if (verb == "status" && arguments.size() == 1) {
        document.add(watchdogSection(context));
    } else if (verb == "feed" && arguments.size() == 1) {
        document.add(actionSection<exports::ResetWatchDogTimer>(
            context, "watchdog", "Watchdog fed", "ResetWatchDogTimer", "ResetWatchDogTimer()",
            [](exports::ResetWatchDogTimer feed) { return feed(); }));
    } else if (verb == "stop" && arguments.size() == 1) {
        document.add(actionSection<exports::StopWatchDogTimer>(
            context, "watchdog", "Watchdog stopped", "StopWatchDogTimer", "StopWatchDogTimer()",
            [](exports::StopWatchDogTimer stop) { return stop(); }));
    } else if (verb == "arm" && arguments.size() == 3) {
        // The code sent is the word's index in watchdogActions, so the order of that table
        // matters. As 0 is a valid code, -1 stands for no match.
        int action = -1;
        for (size_t code = 0; code < watchdogActionCount; ++code)
            if (arguments[1] == watchdogActions[code])
                action = int(code);
        long long seconds;
        if (action < 0)
            return usageError("ACTION: '" + arguments[1] + "' is not one of none, reset, "
                              "power-off, power-cycle");
        if (!whole("SECONDS", arguments[2], 10, 999, seconds))
            return ExitUsage;
        // The range was checked first, so the result runs from 10000 for 10 seconds to 999000 for
        // 999, well within an int.
        const int milliseconds = int(seconds) * 1000;
        document.add(actionSection<exports::SetWatchDogTimer>(
            context, "watchdog", "Watchdog armed", "SetWatchDogTimer",
            "SetWatchDogTimer(" + std::to_string(action) + ", " + std::to_string(milliseconds) + ")",
            [&](exports::SetWatchDogTimer arm) { return arm((unsigned char)action, milliseconds); }));
    } else {
        return usageError("watchdog takes arm ACTION SECONDS, feed, stop or status");
    }
    return finish(context, document, true);
}

} // namespace

const Command watchdogCommand = {
    "watchdog", "watchdog arm ACTION SECONDS | feed | stop | status",
    "The BMC's watchdog timer: arm it (ACTION none, reset, power-off or power-cycle after\n"
    "SECONDS, 10 to 999, without feeding), feed it, stop it, or show its state.\n",
    watchdog, true};
