// The Linux pieces of the desktop services that need no Qt, seen from outside:
// the connected-state query on real network states (network namespaces of
// their own, so root only), and the single-instance marker as another process
// finds it.
#include "desktop/Connectivity.h"
#include "desktop/ProcessProtection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string errorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, std::size_t(got));
        else if (got == 0 || errno != EINTR)
            return text;
    }
}

void writeAll(int fd, const std::string& text)
{
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
        if (put < 0 && errno != EINTR)
            return;
        written += put > 0 ? std::size_t(put) : 0;
    }
}

// Runs `work` in a child process (forked: the test program has no other
// thread) and returns the text it gave, once the child has ended.
template <typename Work>
std::string inChildProcess(Work work)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return errorText("pipe2");
    const pid_t child = ::fork();
    if (child < 0)
        return errorText("fork");
    if (child == 0) {
        ::close(channel[0]);
        writeAll(channel[1], work());
        ::_exit(0);
    }
    ::close(channel[1]);
    const std::string answer = readAll(channel[0]);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return answer;
}

// --- The connected-state query ---------------------------------------------

constexpr const char* kRefused = "refused: ";

// A process in a network namespace of its own: the other host on the link.
// It ends with the process that started it.
pid_t startOtherHost(std::string& failure)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        failure = errorText("pipe2");
        return -1;
    }
    const pid_t host = ::fork();
    if (host == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const char answer = ::unshare(CLONE_NEWNET) == 0 ? '1' : '0';
        (void)!::write(ready[1], &answer, 1);
        ::closefrom(0);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = '0';
    const bool started = host > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
    if (!started) {
        failure = std::string(kRefused) + "a second network namespace";
        if (host > 0) {
            ::kill(host, SIGKILL);
            ::waitpid(host, nullptr, 0);
        }
        return -1;
    }
    return host;
}

// What the shell commands of a case can use: they run in the namespace of
// the machine under test, `other` runs a command in that of the other host
// ($OTHER_HOST). They exit 77 when the kernel refuses what they ask for.
const char* const kNetworkCommands = R"sh(
other() { nsenter --target "$OTHER_HOST" --net "$@"; }
# net0 here, its other end peer0 at the other host; neither has an IPv6
# link-local address, so each case holds exactly the addresses it adds.
wire() {
  ip link add net0 type veth peer name peer0 || exit 77
  ip link set dev net0 addrgenmode none
  ip link set dev peer0 addrgenmode none
  ip link set peer0 netns "$OTHER_HOST"
}
# Waits until a command succeeds (ten seconds at most): the kernel takes in
# a change of a link a moment after the command that made it.
await() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.05
  done
  echo "never came true: $*"
  exit 1
}
# Whether the kernel reports the link of net0 in state $1 (UP, DOWN, ...).
net0_is() { ip -o link show dev net0 | grep -q " state $1 "; }
)sh";

// The answer of anyNetworkConnected() in a fresh network namespace set up by
// `commands`, "refused: ..." where the system allows none.
std::string connectivityIn(const char* commands)
{
    return inChildProcess([commands]() -> std::string {
        if (::unshare(CLONE_NEWNET) != 0)
            return kRefused + errorText("unshare(CLONE_NEWNET)");
        std::string failure;
        const pid_t otherHost = startOtherHost(failure);
        if (otherHost < 0)
            return failure;
        ::setenv("OTHER_HOST", std::to_string(otherHost).c_str(), 1);
        ::setenv("NETWORK_COMMANDS", (std::string(kNetworkCommands) + commands).c_str(), 1);
        std::string output;
        int status = -1;
        if (FILE* shell = ::popen("exec sh -ec \"$NETWORK_COMMANDS\" 2>&1 </dev/null", "r")) {
            output = readAll(::fileno(shell));
            status = ::pclose(shell);
        }
        std::string answer;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
            answer = kRefused + output;
        else if (status != 0)
            answer = "the commands failed (" + std::to_string(status) + "): " + output;
        else
            answer = desktop::anyNetworkConnected() ? "connected" : "not connected";
        ::kill(otherHost, SIGKILL);
        ::waitpid(otherHost, nullptr, 0);
        return answer;
    });
}

struct NetworkCase {
    const char* name;
    const char* commands;
    const char* answer;
};

void PrintTo(const NetworkCase& network, std::ostream* out) { *out << network.name; }

class Connectivity : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(Connectivity, CountsAnInterfaceThatReachesAnotherHostWithAnAddress)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root: run as root to check the answer on real network states";
    const std::string answer = connectivityIn(GetParam().commands);
    if (answer.rfind(kRefused, 0) == 0)
        GTEST_SKIP() << "the system refuses the network this case needs: " << answer.substr(std::strlen(kRefused));
    EXPECT_EQ(answer, GetParam().answer);
}

// Each case's commands, one a line; "wire" makes the link to the other host.
const NetworkCase kNetworks[] = {
    {"only loopback, down (a fresh namespace)", "", "not connected"},
    {"only loopback, up", "ip link set lo up", "not connected"},
    {"a wire up with an IPv4 address",
     "wire\n"
     "ip address add 10.200.0.1/24 dev net0\n"
     "other ip link set peer0 up\n"
     "ip link set net0 up\n"
     "await net0_is UP\n",
     "connected"},
    {"a wire up with an IPv6 address only",
     "wire\n"
     "ip address add fd00:200::1/64 dev net0 nodad\n"
     "other ip link set peer0 up\n"
     "ip link set net0 up\n"
     "await net0_is UP\n",
     "connected"},
    // Its link-layer entry in getifaddrs() is no address.
    {"a wire up with no address",
     "wire\n"
     "other ip link set peer0 up\n"
     "ip link set net0 up\n"
     "await net0_is UP\n",
     "not connected"},
    // Up, but not running: the other end is down, so the link is.
    {"a wire with an address whose other end is down",
     "wire\n"
     "ip address add 10.200.0.1/24 dev net0\n"
     "ip link set net0 up\n"
     "await net0_is LOWERLAYERDOWN\n",
     "not connected"},
    {"a wire with an address, switched off here",
     "wire\n"
     "ip address add 10.200.0.1/24 dev net0\n"
     "other ip link set peer0 up\n"
     "await net0_is DOWN\n",
     "not connected"},
    // Its duplicate address detection has a hundred seconds to go.
    {"a wire with an IPv6 address still being checked",
     "wire\n"
     "echo 100 >/proc/sys/net/ipv6/conf/net0/dad_transmits\n"
     "ip address add fd00:200::1/64 dev net0\n"
     "other ip link set peer0 up\n"
     "ip link set net0 up\n"
     "await net0_is UP\n"
     "ip -6 address show dev net0 | grep -q tentative\n",
     "connected"},
    // The other host holds the address, so the kernel never uses it here.
    // It defends the address once its own check of it, made again when its
    // link came up, is over.
    {"a wire whose only address failed duplicate address detection",
     "wire\n"
     "echo 0 >/proc/sys/net/ipv6/conf/net0/router_solicitation_delay\n"
     "other ip address add fd00:200::1/64 dev peer0 nodad\n"
     "other ip link set peer0 up\n"
     "ip link set net0 up\n"
     "await net0_is UP\n"
     "peer0_is() { other ip -o link show dev peer0 | grep -q \" state $1 \"; }\n"
     "await peer0_is UP\n"
     "defended() { other ip -6 address show dev peer0 -tentative | grep -q fd00:200::1; }\n"
     "await defended\n"
     "ip address add fd00:200::1/64 dev net0\n"
     "failed() { ip -6 address show dev net0 | grep -q dadfailed; }\n"
     "await failed\n",
     "not connected"},
};

INSTANTIATE_TEST_SUITE_P(Table, Connectivity, ::testing::ValuesIn(kNetworks));

// --- The single-instance marker --------------------------------------------

// The address QLocalServer bound for the marker in earlier versions of the
// program: in the abstract namespace (a NUL first), the bytes of
// "<name>-<uid>", and no more in its length.
struct MarkerAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

MarkerAddress qtMarkerAddress(const std::string& name)
{
    const std::string bytes = name + '-' + std::to_string(::getuid());
    MarkerAddress marker;
    marker.address.sun_family = AF_UNIX;
    std::memcpy(marker.address.sun_path + 1, bytes.data(), bytes.size());
    marker.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + bytes.size());
    return marker;
}

// Whether a process of the user finds the marker: a connection to it is
// taken (while nothing accepts it, as the program never does).
bool markerFound(const std::string& name)
{
    const MarkerAddress marker = qtMarkerAddress(name);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool found = ::connect(probe, reinterpret_cast<const sockaddr*>(&marker.address), marker.length) == 0;
    ::close(probe);
    return found;
}

// Not "Brovanta": a copy of the program may be running beside the tests.
std::string markerName(const char* test)
{
    return std::string("Brovanta test ") + test + " " + std::to_string(::getpid());
}

// A process that holds the marker, having started a program that outlives
// it (as a browser started to open Help does).
struct Holder {
    pid_t process = -1;
    pid_t startedProgram = -1;
};

Holder startHolder(const std::string& name)
{
    // The started program comes to the test when the holder ends, so that
    // the test can end it in turn.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // not left behind by a test that stops half-way
        desktop::holdSingleInstanceMarker(name.c_str());
        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init(&quiet);
        for (int fd = 0; fd <= 2; ++fd)
            ::posix_spawn_file_actions_addopen(&quiet, fd, "/dev/null", O_RDWR, 0);
        char sleepProgram[] = "sleep";
        char duration[] = "600";
        char* arguments[] = {sleepProgram, duration, nullptr};
        pid_t started = -1;
        ::posix_spawnp(&started, "sleep", &quiet, nullptr, arguments, environ);
        writeAll(channel[1], std::to_string(started));
        ::close(channel[1]);
        for (;;)
            ::pause();
    }
    ::close(channel[1]);
    const std::string started = readAll(channel[0]);
    ::close(channel[0]);
    return {holder, std::atoi(started.c_str())};
}

void end(pid_t process)
{
    if (process > 0 && ::kill(process, SIGKILL) == 0)
        ::waitpid(process, nullptr, 0);
}

TEST(SingleInstanceMarker, IsFoundByAnotherProcessWhileItsHolderRunsAndGoneWhenItIsKilled)
{
    const std::string name = markerName("killed");
    ASSERT_FALSE(markerFound(name)) << "no such marker before";

    const Holder holder = startHolder(name);
    ASSERT_GT(holder.process, 0);
    ASSERT_GT(holder.startedProgram, 0) << "the holder started no program";
    EXPECT_TRUE(markerFound(name)) << "under the name QLocalServer bound";

    // SIGKILL: the process does nothing on its way out. The program it
    // started runs on without the marker.
    end(holder.process);
    EXPECT_FALSE(markerFound(name)) << "the marker outlived its process";
    EXPECT_EQ(::kill(holder.startedProgram, 0), 0) << "the started program still runs";
    end(holder.startedProgram);
}

TEST(SingleInstanceMarker, ASecondCopyRunsOnAndTheFirstKeepsItsMarker)
{
    const std::string name = markerName("second");
    const Holder first = startHolder(name);
    ASSERT_GT(first.process, 0);

    const std::string second = inChildProcess([&name] {
        desktop::holdSingleInstanceMarker(name.c_str());
        return std::string("ran on");
    });
    EXPECT_EQ(second, "ran on");
    EXPECT_TRUE(markerFound(name));

    end(first.process);
    end(first.startedProgram);
    EXPECT_FALSE(markerFound(name));
}

}  // namespace
