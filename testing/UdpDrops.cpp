// The drops of UDP sockets, read from /proc/net/udp.
#include "testing/UdpDrops.h"

#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

std::uint64_t UdpDropsAtPort(std::uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the column names
    std::uint64_t drops = 0;
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, ref, pointer;
        std::uint64_t socketDrops = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode >>
              ref >> pointer >> socketDrops))
            continue;
        const std::string::size_type colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            drops += socketDrops;
    }
    return drops;
}

}  // namespace testing_support
