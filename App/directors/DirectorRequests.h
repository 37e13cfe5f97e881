// The remote requests of directors (5000 to 5015), shared by the director that serves them and
// its proxy on other hubs.
#pragma once

#include <cstdint>

enum DirectorRequestId : int32_t {
    kUpdateAllRequest = 5000,
    kLineButtonRequest = 5001,
    kHoldButtonRequest = 5002,
    kDropButtonRequest = 5003,
    kDialKeyRequest = 5004,
    kHandsetRequest = 5005,
    kNextRequest = 5006,
    kSpeakerRequest = 5007,
    kBusyAllRequest = 5008,
    kRecordRequest = 5009,
    kDelayDumpRequest = 5010,
    kTransferRequest = 5011,
    kMuteRequest = 5012,
    kSetModeRequest = 5013,
    kTextRequest = 5014,
    kDetachDeviceRequest = 5015,
};
