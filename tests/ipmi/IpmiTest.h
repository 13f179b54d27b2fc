// What the IPMI tests share: a platform that records (and can break) driver requests,
// and discovery run the way the facade runs it.
#ifndef TAMRIN_TEST_IPMI_H
#define TAMRIN_TEST_IPMI_H

#include "platform/IpmiDriver.h"
#include "IPMI/Sensor.h"
#include "support/MachineDirectory.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace support {

struct SentRequest {
    unsigned char netFn;
    unsigned char cmd;
    std::vector<unsigned char> data;
};

// Records every driver request; `before` may fail one (true: the ioctl fails), `after`
// may change the driver's answer.
class DriverRecorder : public ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        auto* message = static_cast<ipmi_send_message*>(argument);
        if (request == IPMI_SEND_MESSAGE_REQUEST && message) {
            const unsigned char* data = message->req.data;
            sent.push_back({message->req.net_func, message->req.cmd_type,
                            std::vector<unsigned char>(data, data + message->req.data_length)});
            if (before && before(*message))
                return -1;
        }
        const int result = ForwardingPlatform::ioctl(fd, request, argument);
        if (after && message)
            after(*message);
        return result;
    }
    int open(const char* path, int flags) override
    {
        ++opens;
        return ForwardingPlatform::open(path, flags);
    }
    // Requests of one command.
    std::vector<SentRequest> of(unsigned char netFn, unsigned char cmd) const
    {
        std::vector<SentRequest> found;
        for (const SentRequest& request : sent)
            if (request.netFn == netFn && request.cmd == cmd)
                found.push_back(request);
        return found;
    }

    std::vector<SentRequest> sent;
    int opens = 0;
    std::function<bool(ipmi_send_message&)> before;
    std::function<void(ipmi_send_message&)> after;
};

// Repository information, the walk and the four classifications; the record count.
inline int discover(Sensor& sensor)
{
    int count = 0, version = 0;
    sensor.GetSDRRepositoryInfo(count, version);
    sensor.GetSensorNumbers(count);
    sensor.GetFanSensorsInfo(count);
    sensor.GetVoltSensorsInfo(count);
    sensor.GetTemSensorsInfo(count);
    sensor.GetProcessorSensorInfo(count);
    return count;
}

// A test of the library's IPMI exports on a simulated BMC whose requests are recorded
// (and, with a transcript, written down by the BMC itself).
class BmcExportTest : public MachineTest {
protected:
    void TearDown() override
    {
        MachineTest::TearDown(); // releases the facade through the recorder
        recorder.reset();
        if (!transcriptPath.empty())
            unsetenv("TAMRIN_TRANSCRIPT");
    }
    // Writes the BMC's files, boots the machine and hands the library a recorder of it.
    void start(const std::string& sdr, const std::string& rules = "",
               const std::function<void(DriverRecorder&)>& prepare = nullptr)
    {
        directory.write("bmc/sdr.bin", sdr);
        directory.write("bmc/responses", rules);
        if (!transcriptPath.empty())
            setenv("TAMRIN_TRANSCRIPT", transcriptPath.c_str(), 1);
        recorder = std::make_unique<DriverRecorder>(boot());
        if (prepare)
            prepare(*recorder);
        use(*recorder);
    }
    // Asks the simulated BMC to write its transcript (before start).
    void keepTranscript() { transcriptPath = directory.path() + "/transcript"; }
    std::string transcript() const
    {
        std::ifstream file(transcriptPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::unique_ptr<DriverRecorder> recorder;
    std::string transcriptPath;
};

} // namespace support

#endif
