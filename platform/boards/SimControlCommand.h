// The far end's control commands as text, one command a line, as the simnet
// program sends them over the control channel:
//     ring board=B port=P [bchan=N|line=L] called=DIGITS calling=DIGITS
//     answer|busy board=B port=P [bchan=N|line=L]
//     clear board=B port=P [bchan=N|line=L] [cause=N]
//     alarm board=B port=P alarms=none|red,blue,yellow,send-yellow
//     dchannel board=B port=P state=0|1|2 [l2error=N]
//     status
// board defaults to 0; a missing bchan and line let the far end pick the
// channel. The reply is "ok ..." or a single line "error: ..."; status answers
// with several lines.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class SimNetwork;

// Longest command line the control channel accepts.
inline constexpr std::size_t kMaxSimCommandLength = 512;

// Runs one command line against the network and returns the reply text,
// ending in a line break.
std::string ExecuteSimCommand(SimNetwork& network, std::string_view line);

}  // namespace platform
