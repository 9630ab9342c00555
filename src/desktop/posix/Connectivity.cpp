#include "desktop/Connectivity.h"

#include <ifaddrs.h>
#include <linux/if_addr.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace desktop {

namespace {

// Up, running (its link is up, or its driver tells no link state) and not
// loopback: an interface that can reach another machine.
bool reachesOtherMachines(unsigned flags)
{
    return (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
}

struct Ipv6Address {
    in6_addr address;
    std::string interfaceName;
};

// The IPv6 addresses that failed duplicate address detection: another host
// on the link holds them, so the kernel never uses them. getifaddrs() lists
// them all the same; the kernel's table of IPv6 addresses marks them. Empty
// where there is no IPv6, and so no such address.
std::vector<Ipv6Address> duplicateIpv6Addresses()
{
    std::vector<Ipv6Address> duplicates;
    std::ifstream table("/proc/net/if_inet6");
    // "fe800000000000000000000000000001 02 40 20 80 eth0": the address in hex,
    // the interface's index, prefix length, scope, flags, and its name.
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string hex;
        std::string index;
        std::string prefix;
        std::string scope;
        std::string flags;
        std::string name;
        if (!(fields >> hex >> index >> prefix >> scope >> flags >> name) || hex.size() != 32)
            continue;
        if (!(std::strtoul(flags.c_str(), nullptr, 16) & IFA_F_DADFAILED))
            continue;
        Ipv6Address duplicate{{}, name};
        for (std::size_t i = 0; i < 16; ++i)
            duplicate.address.s6_addr[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        duplicates.push_back(duplicate);
    }
    return duplicates;
}

bool isListed(const std::vector<Ipv6Address>& addresses, const ifaddrs& entry)
{
    const auto& address = reinterpret_cast<const sockaddr_in6*>(entry.ifa_addr)->sin6_addr;
    for (const Ipv6Address& listed : addresses) {
        if (listed.interfaceName == entry.ifa_name && std::memcmp(&listed.address, &address, sizeof address) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Any interface other than loopback that is up and running with an IPv4 or
// IPv6 address: what Qt's QNetworkInterface, which the program used before,
// reports on Linux, where it leaves out IPv6 addresses that failed duplicate
// address detection. The link-layer entries getifaddrs() adds for every
// interface are no address.
bool anyNetworkConnected()
{
    ifaddrs* first = nullptr;
    if (::getifaddrs(&first) != 0)
        return false;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> entries(first, &::freeifaddrs);
    std::optional<std::vector<Ipv6Address>> duplicates;  // read at the first IPv6 address
    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !reachesOtherMachines(entry->ifa_flags))
            continue;
        if (entry->ifa_addr->sa_family == AF_INET)
            return true;
        if (entry->ifa_addr->sa_family == AF_INET6) {
            if (!duplicates)
                duplicates = duplicateIpv6Addresses();
            if (!isListed(*duplicates, *entry))
                return true;
        }
    }
    return false;
}

}  // namespace desktop
