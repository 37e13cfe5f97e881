// CRequestsAside: keeping, bounding and reviewing the requests that wait for their hubs.
#include "objects/services/RequestsAside.h"

#include "foundation/Message.h"

#include <algorithm>
#include <map>

CRequestsAside::CRequestsAside() = default;

CRequestsAside::~CRequestsAside() = default;

CRequestsAside::Requests CRequestsAside::Add(uint32_t hostId, const CMessage& request, Place place,
                                             const IsLearning& isLearning) {
    Requests gaveWay;
    MakeRoom(hostId, place, isLearning, gaveWay);
    auto copy = std::make_unique<CMessage>(16, 16);
    copy->Assign(request);
    copy->SetKindByte(request.GetKindByte());
    copy->SetDeliveryFlag(request.GetDeliveryFlag());
    m_requests.push_back({hostId, request.GetReplyAddress(), place, CTickTimer(), std::move(copy)});
    UpdateCount();
    return gaveWay;
}

void CRequestsAside::MakeRoom(uint32_t hostId, Place place, const IsLearning& isLearning, Requests& gaveWay) {
    // Each turn takes a request out or moves a hub out of the place of hubs not heard.
    for (Iterator way = GivingWay(hostId, place); way != m_requests.end(); way = GivingWay(hostId, place)) {
        if (place == Place::Unheard && way->hostId != hostId && isLearning && isLearning(*way->request, way->hostId)) {
            MoveToLearning(way->hostId, gaveWay);
            continue;
        }
        gaveWay.push_back(TakeAt(way));
    }
}

CRequestsAside::Iterator CRequestsAside::GivingWay(uint32_t hostId, Place place) {
    size_t inPlace = 0;
    size_t ofHost = 0;
    for (const Waiting& waiting : m_requests) {
        if (waiting.place != place)
            continue;
        ++inPlace;
        ofHost += waiting.hostId == hostId ? 1 : 0;
    }
    if (ofHost >= kMaxPerHost)
        return OldestOf(hostId, place);
    if (inPlace < kMaxRequests)
        return m_requests.end();
    return OfHoldingMost(place);
}

CRequestsAside::Iterator CRequestsAside::OfHoldingMost(Place place) {
    const auto byAddress = [](const Waiting& waiting) { return waiting.address; };
    const auto byHost = [](const Waiting& waiting) { return waiting.hostId; };
    const uint32_t address = HoldingMost(place, byAddress, [](const Waiting&) { return true; });
    const uint32_t hostId = HoldingMost(place, byHost,
                                        [address](const Waiting& waiting) { return waiting.address == address; });
    return std::find_if(m_requests.begin(), m_requests.end(), [hostId, address, place](const Waiting& waiting) {
        return waiting.hostId == hostId && waiting.address == address && waiting.place == place;
    });
}

template <class Key, class Filter>
uint32_t CRequestsAside::HoldingMost(Place place, Key key, Filter filter) const {
    std::map<uint32_t, size_t> held;
    for (const Waiting& waiting : m_requests) {
        if (waiting.place == place && filter(waiting))
            ++held[key(waiting)];
    }
    uint32_t most = 0;
    size_t mostHeld = 0;
    // Oldest first: of those that hold equally many, the first met keeps the choice.
    for (const Waiting& waiting : m_requests) {
        if (waiting.place != place || !filter(waiting) || held[key(waiting)] <= mostHeld)
            continue;
        most = key(waiting);
        mostHeld = held[key(waiting)];
    }
    return most;
}

CRequestsAside::Iterator CRequestsAside::OldestOf(uint32_t hostId, Place place) {
    return std::find_if(m_requests.begin(), m_requests.end(), [hostId, place](const Waiting& waiting) {
        return waiting.hostId == hostId && waiting.place == place;
    });
}

void CRequestsAside::MoveToLearning(uint32_t hostId, Requests& gaveWay) {
    while (OldestOf(hostId, Place::Unheard) != m_requests.end()) {
        // Room in the learning place takes out learning requests only.
        MakeRoom(hostId, Place::Learning, nullptr, gaveWay);
        OldestOf(hostId, Place::Unheard)->place = Place::Learning;
    }
}

bool CRequestsAside::Holds(uint32_t hostId) const {
    return std::any_of(m_requests.begin(), m_requests.end(),
                       [hostId](const Waiting& waiting) { return waiting.hostId == hostId; });
}

size_t CRequestsAside::CountIn(Place place) const {
    return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                             [place](const Waiting& waiting) { return waiting.place == place; }));
}

std::unique_ptr<CMessage> CRequestsAside::TakeAt(Iterator at) {
    std::unique_ptr<CMessage> taken = std::move(at->request);
    m_requests.erase(at);
    UpdateCount();
    return taken;
}

void CRequestsAside::Review(const Judge& judge) {
    for (auto waiting = m_requests.begin(); waiting != m_requests.end();) {
        const bool expired = waiting->since.Elapsed() >= kWaitMs;
        if (judge(*waiting->request, waiting->hostId, expired) == Outcome::Keep) {
            ++waiting;
            continue;
        }
        waiting = m_requests.erase(waiting);
    }
    UpdateCount();
}
