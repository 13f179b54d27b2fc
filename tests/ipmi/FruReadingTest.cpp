// The FRU reading that the library's FRU reader and the command's capture share, against
// a BMC scripted here: what one answer yields, and how the pieces go on after answers
// that are refused, cut short or empty.
#include "IPMI/FruReading.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

namespace fru = tamrin::ipmi::fru;
using Bytes = std::vector<unsigned char>;

constexpr uint8_t AreaInfo = 0x10, ReadData = 0x11;

// A BMC whose image is `image`; `answer` may replace the answer to a Read FRU Data at
// an offset for a count (the completion code first, then the bytes after it).
class ScriptedBmc final : public fru::Link {
public:
    explicit ScriptedBmc(Bytes image) : image_(std::move(image)) {}

    std::function<bool(int offset, int count, Bytes& answer)> answer;
    Bytes areaInfo{0x00}; // the answer to Get FRU Inventory Area Info
    std::vector<std::pair<int, int>> reads; // offset and count of each Read FRU Data

    int transact(uint8_t cmd, const unsigned char* data, int length, const unsigned char*& response,
                 int& responseLength) override
    {
        Bytes reply = cmd == AreaInfo ? areaInfo : Bytes{0xC1};
        if (cmd == ReadData && length == 4) {
            const int offset = data[1] | data[2] << 8, count = data[3];
            reads.emplace_back(offset, count);
            if (!answer || !answer(offset, count, reply))
                reply = served(offset, count);
        }
        sent_.assign(reply.begin() + 1, reply.end());
        response = sent_.data();
        responseLength = int(sent_.size());
        return reply[0];
    }

    // The image's bytes at `offset`, `count` of them as far as it goes, after their count.
    Bytes served(int offset, int count) const
    {
        const int end = std::min(int(image_.size()), offset + count);
        Bytes reply{0x00, uint8_t(end > offset ? end - offset : 0)};
        if (end > offset)
            reply.insert(reply.end(), image_.begin() + offset, image_.begin() + end);
        return reply;
    }

private:
    Bytes image_;
    Bytes sent_;
};

Bytes Image(int size)
{
    Bytes image(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        image[size_t(i)] = uint8_t(i * 7 + 1);
    return image;
}

TEST(FruReading, TheAreaInfoGivesSizeAndAccessAndWhatItLacksReadsAsZero)
{
    struct Case {
        Bytes answer;
        int result;
        unsigned short size;
        bool byWords;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x02, 0x00}, 0, 512, false},
        {{0x00, 0x40, 0x00, 0x01}, 0, 64, true},
        {{0x00, 0x00, 0x01}, 0, 256, false}, // no access byte: by bytes
        {{0x00}, 0, 0, false},
        {{0xCB}, 0xCB, 0, false}, // no such device
    };
    for (const Case& c : cases) {
        ScriptedBmc bmc({});
        bmc.areaInfo = c.answer;
        fru::AreaInfo info;
        EXPECT_EQ(fru::ReadAreaInfo(bmc, info), c.result);
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(info.byWords, c.byWords);
    }
}

TEST(FruReading, OneAnswerYieldsWhatItCarriesAndNeverMoreThanAsked)
{
    const Bytes image = Image(64);
    ScriptedBmc bmc(image);
    bmc.answer = [&](int offset, int count, Bytes& answer) {
        if (offset == 0) // more than asked for
            answer = bmc.served(0, count + 8);
        else if (offset == 16) // a count byte that claims more than the answer carries
            answer = {0x00, 0x10, image[16], image[17], image[18]};
        else
            return false;
        return true;
    };
    unsigned char into[32] = {};
    int got = -1;
    ASSERT_EQ(fru::ReadData(bmc, 0, 8, into, got), 0);
    EXPECT_EQ(got, 8);
    EXPECT_EQ(Bytes(into, into + 8), Bytes(image.begin(), image.begin() + 8));
    EXPECT_EQ(into[8], 0) << "nothing past what was asked for";
    ASSERT_EQ(fru::ReadData(bmc, 16, 16, into, got), 0);
    EXPECT_EQ(got, 3) << "the answer's length, not its count byte";
}

TEST(FruReading, PiecesGoOnAfterShortAnswersAndStopAtRefusedOrEmptyOnes)
{
    const Bytes image = Image(80);
    struct Case {
        const char* what;
        std::function<bool(ScriptedBmc&, int, int, Bytes&)> answer;
        int result, got;
        std::vector<std::pair<int, int>> reads;
    };
    const Case cases[] = {
        {"served whole", nullptr, 0, 40, {{0, 16}, {16, 16}, {32, 8}}},
        {"cut short at 16",
         [](ScriptedBmc& bmc, int offset, int, Bytes& answer) {
             if (offset != 16)
                 return false;
             answer = bmc.served(16, 5);
             return true;
         },
         0, 40, {{0, 16}, {16, 16}, {21, 16}, {37, 3}}},
        {"refused at 16",
         [](ScriptedBmc&, int offset, int, Bytes& answer) {
             answer = {0xC3};
             return offset == 16;
         },
         0xC3, 16, {{0, 16}, {16, 16}}},
        {"empty at 32",
         [](ScriptedBmc&, int offset, int, Bytes& answer) {
             answer = {0x00, 0x00};
             return offset == 32;
         },
         -1, 32, {{0, 16}, {16, 16}, {32, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedBmc bmc(image);
        if (c.answer)
            bmc.answer = [&](int offset, int count, Bytes& answer) { return c.answer(bmc, offset, count, answer); };
        unsigned char into[40] = {};
        int got = -1;
        EXPECT_EQ(fru::ReadInPieces(bmc, 0, 40, into, got), c.result);
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(Bytes(into, into + got), Bytes(image.begin(), image.begin() + got));
        EXPECT_EQ(bmc.reads, c.reads);
    }
}

TEST(FruReading, BytesComeInOneRequestWhenTheBmcAnswersThemWhole)
{
    const Bytes image = Image(80);
    ScriptedBmc whole(image);
    unsigned char into[40] = {};
    int got = 0;
    ASSERT_EQ(fru::ReadBytes(whole, 8, 40, into, got), 0);
    EXPECT_EQ(got, 40);
    EXPECT_EQ(whole.reads, (std::vector<std::pair<int, int>>{{8, 40}}));

    // Cut short, then the pieces stop after one: what the short answer left is cleared.
    ScriptedBmc cut(image);
    cut.answer = [&](int offset, int count, Bytes& answer) {
        if (count == 40)
            answer = cut.served(offset, 30);
        else if (offset > 8)
            answer = {0xC3};
        else
            return false;
        return true;
    };
    unsigned char area[40] = {};
    ASSERT_EQ(fru::ReadBytes(cut, 8, 40, area, got), 0);
    EXPECT_EQ(got, 16);
    EXPECT_EQ(Bytes(area, area + 16), Bytes(image.begin() + 8, image.begin() + 24));
    EXPECT_EQ(Bytes(area + 16, area + 40), Bytes(24, 0));
    EXPECT_EQ(cut.reads, (std::vector<std::pair<int, int>>{{8, 40}, {8, 16}, {24, 16}}));

    // Refused whole and in its first piece: nothing.
    ScriptedBmc refused(image);
    refused.answer = [](int, int, Bytes& answer) {
        answer = {0xC8};
        return true;
    };
    EXPECT_EQ(fru::ReadBytes(refused, 8, 40, into, got), -1);
    EXPECT_EQ(fru::ReadBytes(refused, 8, 0, into, got), 0) << "no byte was asked for";
}

} // namespace
