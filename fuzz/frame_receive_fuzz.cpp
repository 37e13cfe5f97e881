// Fuzz target for the framed channel's receive path: any bytes on the stream
// give whole frames or a clean failure, never a read past the input or a large
// allocation; a frame received and sent again is received again the same.
#include "foundation/FramedChannel.h"

#include <vector>

#include "foundation/TaggedRecord.h"
#include "fuzz/FuzzFail.h"
#include "testing/MemoryByteStream.h"

namespace {

std::vector<uint8_t> Wire(const CTaggedRecord& record) {
    std::vector<uint8_t> wire(record.GetWireSize());
    if (record.Serialize(wire.data(), wire.size()) != wire.size())
        FuzzFail("a received record could not be written");
    return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testing_support::MemoryByteStream stream(std::vector<uint8_t>(data, data + size));
    CFramedChannel channel;
    channel.AttachStream(&stream);
    CTaggedRecord record;
    while (channel.ReceiveFrame(record)) {
        if (stream.Position() > size)
            FuzzFail("read past the input");
        testing_support::MemoryByteStream echo;
        CFramedChannel sender;
        sender.AttachStream(&echo);
        if (!sender.SendFrame(record))
            FuzzFail("a received record could not be sent");
        testing_support::MemoryByteStream replay(echo.Output());
        CFramedChannel receiver;
        receiver.AttachStream(&replay);
        CTaggedRecord again;
        if (!receiver.ReceiveFrame(again))
            FuzzFail("a sent frame was not received");
        if (Wire(again) != Wire(record))
            FuzzFail("a frame changed on its way round");
    }
    return 0;
}
