// The command reaches IPMIbase by its decorated names, with its own copy of the request
// record and room for the object: both must hold for the library as built.
#include "IPMI/IPMIbase.h"
#include "../tools/tamrin/capture/BmcTransport.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(ToolBmcTransport, RequestRecordIsTheLibrarys)
{
    EXPECT_EQ(sizeof(bmc::Request), sizeof(IMBPREQUESTDATA));
    EXPECT_EQ(offsetof(bmc::Request, cmdType), offsetof(IMBPREQUESTDATA, cmdType));
    EXPECT_EQ(offsetof(bmc::Request, rsSa), offsetof(IMBPREQUESTDATA, rsSa));
    EXPECT_EQ(offsetof(bmc::Request, busType), offsetof(IMBPREQUESTDATA, busType));
    EXPECT_EQ(offsetof(bmc::Request, netFn), offsetof(IMBPREQUESTDATA, netFn));
    EXPECT_EQ(offsetof(bmc::Request, rsLun), offsetof(IMBPREQUESTDATA, rsLun));
    EXPECT_EQ(offsetof(bmc::Request, data), offsetof(IMBPREQUESTDATA, data));
    EXPECT_EQ(offsetof(bmc::Request, dataLength), offsetof(IMBPREQUESTDATA, dataLength));
}

TEST(ToolBmcTransport, ObjectFitsTheRoomKeptForIt)
{
    EXPECT_LE(sizeof(IPMIbase), bmc::ObjectRoom);
    EXPECT_LE(alignof(IPMIbase), 16u);
}

} // namespace
