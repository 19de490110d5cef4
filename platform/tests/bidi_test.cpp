// The store's status channel: a request reaches the printer's stand-in and
// its reply comes back; a silent, absent or garbling peer fails the request
// in bounded time.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/bidi/bidi_store.h"
#include "platform/spool/store_spooler.h"

namespace {

// Gives each test its own store folder, named by process id and test name, so that tests running
// at the same time do not share one. The store holds one printer, Photo, on driver D.
class BidiStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("svr47-bidi-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left behind.
        std::filesystem::remove_all(root_);
        // This store object lives only through the setup; the tests reach the same store again
        // through root_.
        StoreSpooler store(root_);
        store.InstallDriver({u"D", 3, u"", u"", {}});
        store.InstallPrinter(PrinterRecord{u"Photo", u"D", u"USB001", {}, 0});
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Makes one full exchange: bind, send, unbind. A failed bind is returned as it is, so the
    // caller cannot tell from the code alone which step failed.
    HRESULT Send(BidiRequest& request) {
        auto spl = CreateStoreBidiSpl(root_);
        HRESULT hr = spl->BindDevice(u"Photo", BIDI_ACCESS_USER);
        if (Failed(hr)) return hr;
        hr = spl->SendRecv(u"GetAll", request);
        spl->UnbindDevice();
        return hr;
    }

    std::filesystem::path root_;
};

// The job number is passed as its four bytes in memory. On a little-endian machine 42 becomes 42,
// 0, 0, 0, which is what the first test expects at the other end.
std::unique_ptr<BidiRequest> JobRequest(DWORD job) {
    auto request = CreateBidiRequest();
    request->SetSchema(u"\\Printer.VXJob.VXStatus");
    request->SetInputData(BIDI_INT, reinterpret_cast<const BYTE*>(&job), 4);
    return request;
}

}  // namespace

TEST_F(BidiStoreTest, RequestReachesTheStandInAndTheReplyComesBack) {
    std::string error;
    // The listener exists before the request is sent, so the client finds a peer even if the
    // server thread starts late.
    auto listener = BidiChannelListener::Create(root_, u"Photo", error);
    ASSERT_TRUE(listener) << error;
    BidiWireRequest seen;
    // Send waits for its reply, so the answer has to come from a second thread. The poll ends
    // after 5 seconds at the latest, which bounds the wait for a request that does not arrive.
    std::thread server([&] {
        pollfd p{listener->Fd(), POLLIN, 0};
        poll(&p, 1, 5000);
        listener->ServeOne([&](const BidiWireRequest& request) {
            seen = request;
            // The first entry carries five bytes under BIDI_INT, and the test expects all five
            // back: the length is not forced to fit the type. The second has no data at all.
            return BidiWireReply{S_OK,
                                 {{u"\\A:B", BIDI_INT, std::vector<BYTE>{1, 2, 3, 4, 5}},
                                  {u"\\A:C", BIDI_BLOB, std::nullopt}}};
        });
    });
    auto request = JobRequest(42);
    EXPECT_EQ(Send(*request), S_OK);
    // The join comes before the first look at seen, which the thread writes without a lock.
    server.join();
    EXPECT_EQ(seen.action, "GetAll");
    EXPECT_EQ(seen.schema, u"\\Printer.VXJob.VXStatus");
    EXPECT_EQ(seen.type, BIDI_INT);
    EXPECT_EQ(seen.data, (std::vector<BYTE>{42, 0, 0, 0}));
    // Starts as a failure code, so that S_OK below shows the value was really written.
    HRESULT result = E_FAIL;
    DWORD count = 0;
    ASSERT_EQ(request->GetResult(&result), S_OK);
    EXPECT_EQ(result, S_OK);
    ASSERT_EQ(request->GetEnumCount(&count), S_OK);
    ASSERT_EQ(count, 2u);
    std::u16string schema;
    DWORD type = 0;
    std::optional<std::vector<BYTE>> data;
    ASSERT_EQ(request->GetOutputData(0, &schema, &type, &data), S_OK);
    EXPECT_EQ(schema, u"\\A:B");
    EXPECT_EQ(data->size(), 5u);
    ASSERT_EQ(request->GetOutputData(1, &schema, &type, &data), S_OK);
    EXPECT_FALSE(data) << "an entry without a data block stays without";
    // The reply has two entries, so index 2 is the first one past the end.
    EXPECT_EQ(request->GetOutputData(2, &schema, &type, &data), E_INVALIDARG);
}

TEST_F(BidiStoreTest, SilentAbsentOrUnknownPeersFailInBoundedTime) {
    auto spl = CreateStoreBidiSpl(root_);
    EXPECT_EQ(spl->BindDevice(u"Nobody", BIDI_ACCESS_USER), E_BIDI_NO_DEVICE);
    auto request = JobRequest(1);
    EXPECT_EQ(Send(*request), E_BIDI_NO_DEVICE) << "no stand-in serves the printer";

    std::string error;
    // This listener is open but nothing calls ServeOne on it, so the request is left without an
    // answer.
    auto listener = BidiChannelListener::Create(root_, u"Photo", error);
    ASSERT_TRUE(listener);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(*request), E_BIDI_TIMEOUT) << "a stand-in that never answers";
    auto waited = std::chrono::steady_clock::now() - start;
    // The extra 1500 ms is slack for a slow machine; the test checks that the wait is bounded, not
    // that it is exact.
    EXPECT_LT(waited, std::chrono::milliseconds(kBidiReplyTimeoutMs + 1500));
    HRESULT result;
    EXPECT_EQ(request->GetResult(&result), E_HANDLE) << "no reply recorded";
}

TEST_F(BidiStoreTest, DamagedRepliesAndRequestsAreRefused) {
    // The samples are, in order: no JSON, no entries, data of three characters, a negative type,
    // data given as a number, and a result too large for 32 bits.
    const char* replies[] = {
        "not json",
        R"({"result":0})",
        R"({"result":0,"entries":[{"schema":"x","type":1,"data":"abc"}]})",
        R"({"result":0,"entries":[{"schema":"x","type":-1,"data":null}]})",
        R"({"result":0,"entries":[{"schema":"x","type":1,"data":5}]})",
        R"({"result":99999999999,"entries":[]})",
    };
    for (const char* reply : replies) {
        // A fresh string in each round, so a message left by the previous reply cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(DecodeBidiReply(reply, error)) << reply;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // This number is 0x80004005 read as a signed 32-bit value. It shows that a negative result is
    // accepted although a negative type is not.
    auto decoded = DecodeBidiReply(R"({"result":-2147467259,"entries":[]})", error);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->result, E_FAIL);
    EXPECT_FALSE(
        DecodeBidiRequest(R"({"action":"GetAll","schema":"x","type":1,"data":"g0"})", error));
}

// The folder name of 120 characters is by itself longer than the 108 bytes Linux gives sun_path.
// The test builds its own root, so it does not use the fixture.
TEST(BidiStoreDeepPath, StoreDeeperThanASocketAddressStillServes) {
    auto root = std::filesystem::temp_directory_path() /
                ("svr47-bidi-deep-" + std::to_string(getpid())) / std::string(120, 'd');
    std::filesystem::remove_all(root.parent_path());
    StoreSpooler store(root);
    store.InstallDriver({u"D", 3, u"", u"", {}});
    store.InstallPrinter(PrinterRecord{u"Photo", u"D", u"USB001", {}, 0});
    // Checks the premise: with a shorter path the rest would pass without testing anything.
    ASSERT_GT(BidiChannelPath(root, u"Photo").native().size(), sizeof(sockaddr_un::sun_path));
    std::string error;
    auto listener = BidiChannelListener::Create(root, u"Photo", error);
    ASSERT_TRUE(listener) << error;
    std::thread server([&] {
        pollfd p{listener->Fd(), POLLIN, 0};
        poll(&p, 1, 5000);
        listener->ServeOne([](const BidiWireRequest&) { return BidiWireReply{S_OK, {}}; });
    });
    auto spl = CreateStoreBidiSpl(root);
    ASSERT_EQ(spl->BindDevice(u"Photo", BIDI_ACCESS_USER), S_OK);
    auto request = JobRequest(1);
    EXPECT_EQ(spl->SendRecv(u"GetAll", *request), S_OK);
    server.join();
    listener.reset();
    // The parent goes too; removing root alone would leave the folder named after the process.
    std::filesystem::remove_all(root.parent_path());
}
