// The boss screen's write panel: the length check on the trimmed text, the message upload and
// its answers, through the panel's own controls.

#include <gtest/gtest.h>

#include "core/RefusalText.h"
#include "lists_fixture.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::HomeHarness;
using testing::payloadReply;
using testing::Received;
using testing::ServerReply;
using testing::TempDir;
using testing::text;

// The store is a process-wide singleton, while each test builds its own engine, so every test has
// to begin by putting known player data into the store. The loopback server records what the panel
// uploads, which lets a test tell a message refused on the client from one refused by the server.
class MessagesTest : public ::testing::Test {
  protected:
    // Called directly as well as by the test framework: the upload test runs it before each of its
    // cases, so it must give the same state however often it runs.
    void SetUp() override {
        DataBase::ResetForTests();
        DataBase& store = DataBase::GetInstance();
        // These three values reappear in the upload: the name as "jiekexun", the password as
        // "maidang" and the UID as "hawei".
        store.meName = "alice";
        store.mePwd = "pw1";
        store.meUID = "7";
        store.arrMyBoss = std::vector<std::string>{"u5", "Zed", ""};
    }

    // The boss panel shown with its write panel opened by its button.
    std::unique_ptr<HomeHarness> writePanel() {
        auto h = std::make_unique<HomeHarness>(dir_, server_.base());
        // ASSERT_TRUE needs a function that returns void, so this helper only records a failure.
        // The tests repeat the check with ASSERT_TRUE in order to stop there.
        EXPECT_TRUE(h->ready());
        h->show("PLMyBossL");
        EXPECT_TRUE(press(*h, "WriteButton"));
        EXPECT_TRUE(writeShown(*h));
        return h;
    }
    // The path is relative to the boss panel. A missing object gives false, as does a click that
    // the button itself answers with false.
    static bool press(HomeHarness& h, const std::string& path) {
        Object* object = h.engine().findPath("/ListCanvas/PLMyBossL/" + path);
        return object != nullptr && object->getComponent<Button>()->click();
    }
    // Looks at the whole hierarchy, so the write panel also counts as hidden when the boss panel
    // around it is.
    static bool writeShown(HomeHarness& h) {
        return h.engine().findPath("/ListCanvas/PLMyBossL/writeBoss")->activeInHierarchy();
    }
    // The input tagged "WriteInfo" (found by path: a hidden panel's objects are not found by tag).
    static TextInput* input(HomeHarness& h) {
        Object* object = h.engine().findPath("/ListCanvas/PLMyBossL/writeBoss/WriteInput");
        EXPECT_TRUE(object != nullptr && object->tag() == "WriteInfo");
        return object->getComponent<TextInput>();
    }

    GameServer server_;
    TempDir dir_;
};

// Counts pieces, not bytes: 200 times "中" is 600 bytes of UTF-8 but 200 UTF-16 units, which is why
// the limit accepts it.
std::string repeat(const std::string& piece, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += piece;
    }
    return all;
}

TEST_F(MessagesTest, TheTrimmedTextMustHaveFiveToTwoHundredCodeUnits) {
    // "1" is an answer that closes the write panel, so the accepted cases below can be recognised
    // by the panel being hidden.
    server_.answerPayload("1");
    auto h = writePanel();
    ASSERT_TRUE(h->ready());
    const std::string astral = "\xF0\x9D\x84\x9E";  // one character, two UTF-16 code units
    const struct {
        std::string typed;
        std::string sent;  // "" when refused
        std::string key;   // the refusal's message
    } cases[] = {
        {"  abcd \t", "", "Inkey037"},
        {"", "", "Inkey037"},
        {"\xE3\x80\x80"
         "abcd"
         "\xE3\x80\x80",
         "", "Inkey037"},  // ideographic blanks
        {" abcde ", "abcde", ""},
        {"ab" + astral + "c", "ab" + astral + "c", ""},  // 5 units in 4 characters
        {repeat("x", 200), repeat("x", 200), ""},
        {"  " + repeat("x", 200) + "  ", repeat("x", 200), ""},
        {repeat("x", 201), "", "Inkey038"},
        {repeat("x", 199) + astral, "", "Inkey038"},  // 201 units in 200 characters
        {repeat("中", 200), repeat("中", 200), ""},
    };
    for (const auto& c : cases) {
        // An accepted case has closed the panel, so it is opened again before the next text is
        // typed.
        h->engine().findPath("/ListCanvas/PLMyBossL/writeBoss")->setActive(true);
        const auto before = server_.received().size();
        input(*h)->setText(c.typed);
        ASSERT_TRUE(press(*h, "writeBoss/SendButton"));
        // Run for refused texts too, so that a request sent by mistake would show in the count
        // read next.
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        const auto received = server_.received();
        if (c.sent.empty()) {
            EXPECT_EQ(received.size(), before) << c.typed;
            EXPECT_TRUE(h->messageShown("PLMyBossL"));
            EXPECT_EQ(h->message("PLMyBossL"), text(c.key)) << c.typed;
            EXPECT_TRUE(writeShown(*h)) << c.typed;
            // Trimming affects only what is sent: "  abcd " keeps its blanks in the field after
            // the refusal.
            EXPECT_EQ(input(*h)->text, c.typed);
        } else {
            ASSERT_EQ(received.size(), before + 1) << c.typed;
            EXPECT_EQ(received.back().field("meixi"), c.sent);
            EXPECT_FALSE(writeShown(*h)) << c.typed;
        }
    }
}

TEST_F(MessagesTest, TheUploadAndItsAnswers) {
    // The expected texts are looked up while the case table is built, and the lookup needs the
    // text table that a harness sets up.
    auto texts = std::make_unique<HomeHarness>(dir_, server_.base());  // for the expected texts
    const struct {
        ServerReply reply;
        std::string message;  // "" when none
        bool closed;          // the write panel hidden
    } cases[] = {
        // Sent: the panel closes with a short confirmation.
        {payloadReply("1"), text("MessageSent"), true},
        {payloadReply(""), text("MessageSent"), true},
        {{200, "<html>no payload marker</html>"}, text("MessageSent"), true},
        {payloadReply("10"), RefusalText("GameLuoBen", "10"), false},
        {payloadReply("5"), RefusalText("GameLuoBen", "5"), false},
        {{500, testing::replyXml("1")}, text("Inkey005"), false},
    };
    // The cases hold their own copies of the texts, so this engine can go before the loop creates
    // the next one.
    texts.reset();
    for (const auto& c : cases) {
        SetUp();
        server_.answer([&c](const Received&) { return c.reply; });
        auto h = writePanel();
        ASSERT_TRUE(h->ready());
        input(*h)->setText("Pay day is Friday");
        ASSERT_TRUE(press(*h, "writeBoss/SendButton"));
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        const std::string what = c.reply.body;
        const auto received = server_.received();
        // The server keeps requests from earlier cases, so the one just sent is the last in the
        // list.
        ASSERT_FALSE(received.empty());
        using Fields = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(received.back().endpoint, "GameLuoBen");
        // Comparing whole vectors checks names, values and order at once, and an extra field fails
        // too.
        EXPECT_EQ(received.back().fields, (Fields{{"hawei", "7"},
                                                  {"meixi", "Pay day is Friday"},
                                                  {"jiekexun", "alice"},
                                                  {"maidang", "pw1"},
                                                  {"fengyun", h->engine().settings().clientKey},
                                                  {"fengyan", "brotherword"}}));
        EXPECT_EQ(h->messageShown("PLMyBossL") ? h->message("PLMyBossL") : "", c.message) << what;
        EXPECT_EQ(writeShown(*h), !c.closed) << what;
        EXPECT_EQ(input(*h)->text, "Pay day is Friday");  // never cleared
    }
}

TEST_F(MessagesTest, TheCloseButtonHidesThePanel) {
    auto h = writePanel();
    ASSERT_TRUE(h->ready());
    EXPECT_TRUE(press(*h, "writeBoss/CancelButton"));
    EXPECT_FALSE(writeShown(*h));
    // Checks the whole list, so opening the panel must not send a request either.
    EXPECT_TRUE(server_.received().empty());
}

}  // namespace
}  // namespace tarn
