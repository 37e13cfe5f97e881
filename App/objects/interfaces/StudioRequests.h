// The remote requests of a studio: the message ids that a studio proxy sends and the studio of
// the far hub serves (2012 is not used).
#pragma once

#include <cstdint>

enum StudioRequestId : uint32_t {
    kRingLineRequest = 2000,
    kDropLineRequest = 2001,
    kAudioReadyRequest = 2002,
    kConnectLineRequest = 2003,
    kUpdateLineStateRequest = 2004,
    kAvailableLinesRequest = 2005,
    kNameRequest = 2006,
    kNumbersRequest = 2007,
    kNumberRequest = 2008,
    kAttachRequest = 2009,
    kDirectorCountRequest = 2010,
    kDirectorNameRequest = 2011,
    kHasPasswordRequest = 2013,
    // Answered with whether the director is free (see CStudio's remote requests).
    kDirectorHasDeviceRequest = 2014,
    kDirectorIsProducerRequest = 2015,
    kCheckPasswordRequest = 2016,
    kAudioClearRequest = 2017,
    kIsActiveRequest = 2018,
    kHybridCountRequest = 2019,
};
