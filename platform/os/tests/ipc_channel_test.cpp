/*
 * Drives a local-socket channel from both ends: a Listener hands framed messages to a handler, and
 * Send returns the handler's yes or no, or an empty optional when no answer came. Since ServeOne
 * blocks, the tests that expect an answer run it on a second thread while Send waits on the first.
 * ReadFrame is tested alone over a socketpair with damaged or stalled input. The rest cover
 * senders that stall, idle connections beyond the limit, a socket file left behind and a peer of
 * another user.
 */
#include "os/ipc_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <memory>
#include <cstring>
#include <string>

#include "os/bytes.h"
#include "os/unique_fd.h"
#include "os_testing/forked_child.h"

namespace fs = std::filesystem;

namespace os::ipc {
namespace {

class IpcChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ipc_test_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        path_ = dir_ / "main.sock";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_, path_;
};

// Builds just the eight header bytes, kind at offset 0 and body length at offset 4, so a test can
// announce a length that its body does not have.
std::vector<uint8_t> Header(uint32_t kind, uint32_t length) {
    std::vector<uint8_t> b(kFrameHeaderBytes);
    StoreU32(b.data(), kind);
    StoreU32(b.data() + 4, length);
    return b;
}

TEST_F(IpcChannelTest, FramesRoundTripAndTheHandlersAnswerComesBack) {
    Listener listener;
    ASSERT_TRUE(listener.Open(path_));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::u16string gdt = u"/data/in.GDT";
    // The path travels as raw UTF-16 units, two bytes each: 12 characters give a 24-byte body.
    std::vector<uint8_t> gdtBytes(gdt.size() * 2);
    std::memcpy(gdtBytes.data(), gdt.data(), gdtBytes.size());
    // An empty body, a short one and one of exactly kMaxFrameBytes, the largest that must still
    // pass.
    const Frame frames[] = {{kRestoreFrame, {}}, {kGdtPathFrame, gdtBytes}, {7, std::vector<uint8_t>(kMaxFrameBytes, 0xA5)}};
    for (const Frame& sent : frames) {
        for (bool answer : {true, false}) {
            Frame received;
            auto served = std::async(std::launch::async, [&] {
                return listener.ServeOne([&](const Frame& f) {
                    received = f;
                    return answer;
                }, 5000);
            });
            EXPECT_EQ(Send(path_, sent, 5000), std::optional<bool>(answer));
            ASSERT_TRUE(served.get());
            EXPECT_EQ(received.kind, sent.kind);
            EXPECT_EQ(received.bytes, sent.bytes);
        }
    }
    listener.Close();
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(Send(path_, frames[0], 200));
}

TEST_F(IpcChannelTest, BadFramesAreRefusedWithoutReadingPastTheirBounds) {
    const auto tooLong = Header(3, kMaxFrameBytes + 1);
    const auto cutBody = [] {
        auto b = Header(3, 10);
        b.insert(b.end(), {1, 2, 3});
        return b;
    }();
    // closeAfter decides how missing bytes are seen: a closed write side gives end of stream, so
    // Truncated or Closed, while an open one gives silence until the 50 ms limit, so TimedOut.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool closeAfter;
        ReadStatus expected;
    } cases[] = {
        {"length above the cap", tooLong, false, ReadStatus::TooLarge},
        {"huge length", Header(3, 0xFFFFFFFF), false, ReadStatus::TooLarge},
        {"cut inside the header", {3, 0, 0}, true, ReadStatus::Truncated},
        {"cut inside the body", cutBody, true, ReadStatus::Truncated},
        {"stalled inside the body", cutBody, false, ReadStatus::TimedOut},
        {"stalled before a frame", {}, false, ReadStatus::TimedOut},
        {"closed before a frame", {}, true, ReadStatus::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // A marker after the bytes shows what the reader consumed.
        std::vector<uint8_t> bytes = c.bytes;
        // In the stalled cases the marker completes nothing: the body has 4 of its 10 bytes, and
        // the empty case has 1 of 8 header bytes.
        if (!c.closeAfter) bytes.push_back(0xEE);
        ASSERT_EQ(::write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        if (c.closeAfter) ::shutdown(pair[1], SHUT_WR);
        Frame frame{99, {1}};
        EXPECT_EQ(ReadFrame(pair[0], frame, 50), c.expected);
        EXPECT_EQ(frame.kind, 99u);
        // An excessive length must be refused on the header alone, so the first unread byte is the
        // marker.
        if (c.expected == ReadStatus::TooLarge) {
            uint8_t next = 0;
            EXPECT_EQ(::recv(pair[0], &next, 1, MSG_DONTWAIT), 1);
            EXPECT_EQ(next, 0xEE);
        }
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

TEST_F(IpcChannelTest, AStalledOrBrokenSenderGetsNoAnswerAndTheListenerGoesOn) {
    Listener listener;
    ASSERT_TRUE(listener.Open(path_));
    int stalled = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The header promises four body bytes that never follow. The connect above succeeds before
    // anything is accepted, because the kernel queues it, so one thread can play both sides.
    const auto header = Header(kRestoreFrame, 4);
    ASSERT_EQ(::write(stalled, header.data(), header.size()), 8);
    bool called = false;
    EXPECT_FALSE(listener.ServeOne([&](const Frame&) { return called = true; }, 100));
    EXPECT_FALSE(called);
    ::close(stalled);

    auto served = std::async(std::launch::async, [&] { return listener.ServeOne([](const Frame&) { return true; }, 5000); });
    EXPECT_EQ(Send(path_, {kRestoreFrame, {}}, 5000), std::optional<bool>(true));
    EXPECT_TRUE(served.get());
}

// Senders that connect and send nothing delay nobody: a frame is answered while they wait,
// the longest-waiting beyond the limit are dropped, and each is dropped at its own time-out.
TEST_F(IpcChannelTest, IdleSendersDoNotHoldUpAFrame) {
    Listener listener;
    ASSERT_TRUE(listener.Open(path_));
    // Connections made here wait in the listen queue, so all twenty are in line before the Server
    // starts. The receive time-out keeps a blocking recv in state from hanging the test.
    auto connectIdle = [&] {
        auto fd = std::make_unique<UniqueFd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        EXPECT_EQ(::connect(fd->get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        timeval tv{10, 0};
        ::setsockopt(fd->get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd;
    };
    // 0: dropped (closed by the listener); 1: still open; -1: neither within 10 s.
    auto state = [](const std::unique_ptr<UniqueFd>& fd, bool wait) {
        uint8_t b;
        const ssize_t r = ::recv(fd->get(), &b, 1, wait ? 0 : MSG_DONTWAIT);
        return r == 0 ? 0 : (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !wait ? 1 : -1);
    };
    // Serves in slices of 50 ms so that stop is noticed soon; the destructor waits for the thread,
    // which therefore no longer uses the listener once the Server is gone.
    struct Server {
        Listener& listener;
        std::atomic<bool> stop{false};
        std::future<void> done;
        explicit Server(Listener& l) : listener(l) {
            done = std::async(std::launch::async, [this] {
                while (!stop) listener.ServeOne([](const Frame&) { return true; }, 50);
            });
        }
        ~Server() {
            stop = true;
            done.get();
        }
    };

    // A listener that served one sender after another would keep the frame waiting for
    // minutes; the sender's own time-out is far shorter.
    listener.SetSenderTimeout(600000);
    std::vector<std::unique_ptr<UniqueFd>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(connectIdle());
    {
        Server server(listener);
        EXPECT_EQ(Send(path_, {kRestoreFrame, {}}, 10000), std::optional<bool>(true));
    }
    for (size_t i = 0; i < idle.size(); ++i) {
        // The sender of the frame took one more place.
        const bool dropped = i <= idle.size() - Listener::kMaxWaitingSenders;
        EXPECT_EQ(state(idle[i], dropped), dropped ? 0 : 1) << i;
    }
    idle.clear();

    listener.SetSenderTimeout(100);
    const auto late = connectIdle();
    Server server(listener);
    EXPECT_EQ(state(late, true), 0);
}

TEST_F(IpcChannelTest, OnlyAStaleSocketIsReplaced) {
    std::ofstream(path_) << "not a socket";
    Listener listener;
    EXPECT_FALSE(listener.Open(path_));
    fs::remove(path_);
    // A process that died leaves its bound socket behind.
    int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(dead);
    ASSERT_TRUE(listener.Open(path_));
}

// The folder and socket are opened to everyone so that file permissions cannot be what stops the
// child; the refusal has to come from the check of the peer's user.
TEST_F(IpcChannelTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to speak as another user";
    ::chmod(dir_.c_str(), 0777);
    Listener listener;
    ASSERT_TRUE(listener.Open(path_));
    ::chmod(path_.c_str(), 0666);
    os_testing::ForkedChild child([&] {
        // The group goes first, since setgid is no longer permitted once root is given up. Exit
        // code 2 means the switch failed, 1 that an answer of either kind came, 0 the expected
        // silence.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
        // The other user also refuses to speak to a listener that is not of its user.
        return Send(path_, {kRestoreFrame, {}}, 1000) ? 1 : 0;
    });
    bool called = false;
    EXPECT_FALSE(listener.ServeOne([&](const Frame&) { return called = true; }, 2000));
    EXPECT_FALSE(called);
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
}

}  // namespace
}  // namespace os::ipc
