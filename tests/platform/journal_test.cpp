// The journal's binary form: everything a journal holds comes back as it was, and no cut or
// changed file crashes the reader: it says what is wrong.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/journal/Journal.h"

namespace tarn {
namespace {

// A Frames entry stands for a run of equal frames: count frames of the same length. The control
// and reply members keep their defaults, which the round trip compares too.
JournalEntry frames(std::uint32_t count, double seconds) {
    JournalEntry e;
    e.type = JournalEntry::Type::Frames;
    e.count = count;
    e.seconds = seconds;
    return e;
}

// Point, text and operation may be left out, since few control kinds need all three. The strings
// are taken by value and moved in, so callers can pass literals.
JournalEntry control(ControlKind kind, std::string target, bool inFrame, Vec2 point = {},
                     std::string text = {}, std::string operation = {}) {
    JournalEntry e;
    e.type = JournalEntry::Type::Control;
    e.control.kind = kind;
    e.control.target = std::move(target);
    e.control.point = point;
    e.control.text = std::move(text);
    e.control.operation = std::move(operation);
    e.inFrame = inFrame;
    return e;
}

Journal sample() {
    Journal j;
    j.start.contentVersion = "tarn 0.1 scenes 0123456789abcdef";
    j.start.scene = "PlayerOut";
    j.start.seed = 0xdeadbeef;
    // The fields are filled by position, so reordering the clock's members would silently change
    // this sample. The time agrees with the frame: 41 / 60 = 0.68333.
    j.start.clock = {41, 0.6833333333333333, 0.7, 0.68, 1.0 / 60, 1};
    // The second value holds quotes, colons and a lone bracket, so a format that treats any of
    // them as a separator would fail the round trip.
    j.start.store = {{"meBlood", "10"}, {"eyTowerInfo", "\"1:tower:60.0:0.0:80.0]\""}};
    j.start.statics = {{"OnByShoot.xtFull", "1.0"}};
    j.start.raider = "5";
    j.start.target = "7";
    j.ended = true;
    j.endHash = "8c3f2eeb36cfddb2";
    j.outcome = {{"boolSuccess", "true"}};
    j.entries.push_back(control(ControlKind::StickSet, "/RaidCanvas/Joystick", false, {0, 1}));
    j.entries.push_back(frames(120, 1.0 / 60));
    j.entries.push_back(frames(3, journalMilliseconds(17)));
    j.entries.push_back(
        control(ControlKind::StickDrag, "/RaidCanvas/Joystick", true, {-12.5f, 1e-7f}));
    j.entries.push_back(frames(1, journalMilliseconds(16)));
    j.entries.push_back(frames(2, 1.0 / 60));
    JournalEntry reply;
    reply.type = JournalEntry::Type::Reply;
    reply.request = 2;
    reply.reply.httpError = true;
    reply.reply.status = 500;
    // The three escaped bytes form one UTF-8 character, so lengths have to count bytes, not
    // characters. A hex escape runs on while hex digits follow; here the '<' ends it.
    reply.reply.text = "<string>\xe6\x88\x98</string>";
    reply.reply.error = "HTTP status 500";
    j.entries.push_back(reply);
    j.entries.push_back(control(ControlKind::Text, "/RaidCanvas/WriteInfo", false, {},
                                "\xe4\xbd\xa0\xe5\xa5\xbd [x]"));
    j.entries.push_back(control(ControlKind::Invoke, "MangeCanvasOut", false, {}, "arg", "GoHome"));
    // A script entry has an empty target, so an empty string has to survive as a value of its own
    // and not shift the fields after it.
    j.entries.push_back(control(ControlKind::Script, "", false, {}, "set meBlood 3"));
    j.entries.push_back(control(ControlKind::Click, "/RaidCanvas/HomeButton", false));
    j.entries.push_back(frames(7, 0.0123456789));
    return j;
}

TEST(Journal, EverythingComesBackAsItWasWritten) {
    const Journal j = sample();
    const std::string bytes = encodeJournal(j);
    std::string error;
    const auto back = decodeJournal(bytes, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->start.contentVersion, j.start.contentVersion);
    EXPECT_EQ(back->start.scene, j.start.scene);
    EXPECT_EQ(back->start.seed, j.start.seed);
    EXPECT_EQ(back->start.clock.frame, 41u);
    EXPECT_EQ(back->start.clock.time, j.start.clock.time);
    EXPECT_EQ(back->start.clock.frameSeconds, 1.0 / 60);
    EXPECT_EQ(back->start.store, j.start.store);
    EXPECT_EQ(back->start.statics, j.start.statics);
    EXPECT_EQ(back->start.raider, "5");
    EXPECT_EQ(back->start.target, "7");
    EXPECT_TRUE(back->ended);
    EXPECT_EQ(back->endHash, j.endHash);
    EXPECT_EQ(back->outcome, j.outcome);
    // A fatal check, because the loop below indexes both lists by the same i.
    ASSERT_EQ(back->entries.size(), j.entries.size());
    for (std::size_t i = 0; i < j.entries.size(); ++i) {
        SCOPED_TRACE(i);
        const JournalEntry& a = j.entries[i];
        const JournalEntry& b = back->entries[i];
        // All entries go through the same comparisons whatever their type, so members that a type
        // does not use must come back with their default values.
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.count, a.count);
        EXPECT_EQ(b.seconds, a.seconds);  // exact: a replay runs the same durations
        EXPECT_EQ(b.control.kind, a.control.kind);
        EXPECT_EQ(b.control.target, a.control.target);
        // Floats are compared exactly. The sample's 1e-7f has no exact binary form, so writing it
        // with rounded decimals would show up here.
        EXPECT_EQ(b.control.point.x, a.control.point.x);
        EXPECT_EQ(b.control.point.y, a.control.point.y);
        EXPECT_EQ(b.control.text, a.control.text);
        EXPECT_EQ(b.control.operation, a.control.operation);
        EXPECT_EQ(b.inFrame, a.inFrame);
        EXPECT_EQ(b.request, a.request);
        EXPECT_EQ(b.reply.httpError, a.reply.httpError);
        EXPECT_EQ(b.reply.networkError, a.reply.networkError);
        EXPECT_EQ(b.reply.status, a.reply.status);
        EXPECT_EQ(b.reply.text, a.reply.text);
    }
    // The sum of the Frames entries: 120 + 3 + 1 + 2 + 7 = 133. Controls and replies add nothing.
    EXPECT_EQ(back->frames(), 133u);
    // Encoding the decoded journal again must give identical bytes. This also covers whatever the
    // format carries but the checks above do not compare.
    EXPECT_EQ(encodeJournal(*back), bytes);
}

TEST(Journal, EveryCutAndEveryChangedByteIsRefusedOrReadWithoutHarm) {
    const std::string bytes = encodeJournal(sample());
    std::string error;
    // Runs from the empty input to one byte short of the whole, so the complete journal is not
    // among the cuts.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // The string is shared by all rounds. Without the clear, a message left from an earlier
        // round would satisfy the check for this one.
        error.clear();
        EXPECT_FALSE(decodeJournal(std::string_view(bytes).substr(0, size), error)) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string changed = bytes;
        // Flips bits 0 and 5, so the byte always differs from the original: 0x41 becomes 0x60, and
        // 0x00 becomes 0x21.
        changed[at] = static_cast<char>(changed[at] ^ 0x21);
        error.clear();
        // A changed byte can still leave a readable journal, for example with another letter in a
        // text, so success is accepted. Only a refusal has to give its reason.
        if (!decodeJournal(changed, error)) {
            EXPECT_FALSE(error.empty()) << at;
        }
    }
}

}  // namespace
}  // namespace tarn
