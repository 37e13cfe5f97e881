// CFarLineStates: a far line's state, asked at its first count.
#include "calls/FarLineStates.h"

namespace {

CFarLineStates::State Ask(const HPhoneLineBase& line) {
    if (line.IsIdle())
        return CFarLineStates::State::Idle;
    return line.InUse() ? CFarLineStates::State::InUse : CFarLineStates::State::Neither;
}

}  // namespace

CFarLineStates::State CFarLineStates::Of(const HPhoneLineBase& line) {
    if (line.GetBody()->IsLocal())
        return Ask(line);
    const CNetObj* body = line.GetBody();
    const auto found = m_asked.find(body);
    if (found != m_asked.end())
        return found->second.state;
    const State state = Ask(line);
    m_asked.emplace(body, Asked{line, state});
    return state;
}
