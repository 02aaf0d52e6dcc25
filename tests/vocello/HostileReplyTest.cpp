// Replies near the reply bound that no real server sends: the user list and the command field
// list stay small, and the window goes on answering clicks.
#include "VocelloFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <functional>

namespace vtest {
namespace {

// The process's peak resident size in KiB since the last reset.
long PeakRssKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Starts a fresh peak from the present resident size (Linux's clear_refs, value 5).
bool ResetPeakRss() {
    QFile f("/proc/self/clear_refs");
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// What a step cost: the growth of the peak resident size, and the time it took.
struct Cost {
    long grownKiB = -1;
    qint64 ms = -1;
};

Cost Measure(const std::function<void()>& step) {
    Cost cost;
    if (!ResetPeakRss())
        return cost; // no way to measure the peak: the bound checks fail
    const long before = PeakRssKiB();
    QElapsedTimer clock;
    clock.start();
    step();
    cost.ms = clock.elapsed();
    cost.grownKiB = PeakRssKiB() - before;
    return cost;
}

constexpr long kMemoryBoundKiB = 200 * 1024;
constexpr qint64 kAnswerBoundMs = 1000;
constexpr qsizetype kReplyBytes = 16'000'000; // under the 16 MiB reply bound

QByteArray Repeated(const QByteArray& unit, qsizetype bytes) {
    QByteArray out;
    out.reserve(bytes);
    while (out.size() + unit.size() <= bytes)
        out += unit;
    return out;
}

struct HostileRow {
    const char* name;
    QByteArray (*reply)();
    std::size_t entries;    // what the list or the field list holds afterwards
    std::string firstEntry; // its first entry
};

const HostileRow kUserLists[] = {
    {"OnlyHashes", [] { return QByteArray(kReplyBytes, '#'); }, kMaxReplyFields, ""},
    {"ShortNames", [] { return Repeated("ab#", kReplyBytes); }, kMaxReplyFields, "ab"},
    {"WideNames", [] { return Repeated(QByteArray(1599, 'w') + '#', kReplyBytes); },
     kMaxReplyFields, std::string(1599, 'w')},
    {"OneLongName", [] { return QByteArray(kReplyBytes - 1, 'n') + '#'; }, 1,
     std::string(kReplyBytes - 1, 'n')},
};

class HostileUserList : public VocelloTest, public testing::WithParamInterface<HostileRow> {};

// The list takes the first entries up to its bound and drops the rest; memory stays far
// below what the reply's fields would cost one by one, and a click on the list is answered
// within a second of the reply.
TEST_P(HostileUserList, StaysBoundedAndTheWindowAnswers) {
    const HostileRow& row = GetParam();
    LogIn();
    form->Show();
    srv.Reply("userlst.php", 200, row.reply());
    const Cost cost = Measure([this] {
        Handle([this] { form->Timer1Timer(form->Timer1); });
        auto* list = static_cast<QListWidget*>(form->ListBox1->Widget());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QApplication::processEvents(); // the list laid out and painted
    });

    ASSERT_EQ(std::size_t(form->ListBox1->Items.Count()), row.entries);
    EXPECT_EQ(form->ListBox1->Items.Strings(0), row.firstEntry);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 0);
    EXPECT_GE(cost.grownKiB, 0) << "no way to measure the peak";
    EXPECT_LT(cost.grownKiB, kMemoryBoundKiB);
    EXPECT_LT(cost.ms, kAnswerBoundMs);
    EXPECT_TRUE(boxes.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, HostileUserList, testing::ValuesIn(kUserLists),
                         [](const auto& info) { return std::string(info.param.name); });

const HostileRow kCommandLists[] = {
    {"OnlyHashes", [] { return "7" + QByteArray(kReplyBytes - 1, '#'); }, kMaxReplyFields, "7"},
    {"ManyWords", [] { return "7#" + Repeated("PING#", kReplyBytes - 2); }, kMaxReplyFields, "7"},
};

class HostileCommandPoll : public VocelloTest, public testing::WithParamInterface<HostileRow> {};

TEST_P(HostileCommandPoll, FieldListStaysBounded) {
    const HostileRow& row = GetParam();
    LogIn();
    srv.Reply("pop_cmd.php", 200, row.reply());
    const Cost cost = Measure([this] { Handle([this] { form->Timer4Timer(form->Timer4); }); });

    ASSERT_EQ(form->CommandFields.size(), row.entries);
    EXPECT_EQ(form->CommandFields.front(), row.firstEntry);
    EXPECT_EQ(SerialCursor, 7);
    EXPECT_GE(cost.grownKiB, 0) << "no way to measure the peak";
    EXPECT_LT(cost.grownKiB, kMemoryBoundKiB);
    EXPECT_LT(cost.ms, kAnswerBoundMs);
    EXPECT_TRUE(boxes.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, HostileCommandPoll, testing::ValuesIn(kCommandLists),
                         [](const auto& info) { return std::string(info.param.name); });

// At the bound: every field up to it is kept, the first one past it is dropped.
struct BoundRow {
    const char* name;
    std::size_t fields;
    std::size_t kept;
};

const BoundRow kBounds[] = {
    {"OneUnder", kMaxReplyFields - 1, kMaxReplyFields - 1},
    {"AtTheBound", kMaxReplyFields, kMaxReplyFields},
    {"OnePast", kMaxReplyFields + 1, kMaxReplyFields},
};

class ReplyFieldBound : public VocelloTest, public testing::WithParamInterface<BoundRow> {};

TEST_P(ReplyFieldBound, KeepsTheFirstFieldsInOrder) {
    AnsiString reply;
    for (std::size_t i = 0; i < GetParam().fields; ++i)
        reply += std::to_string(i) + "#";
    form->FillUserList(reply);
    form->FillCommandList(reply);
    ASSERT_EQ(std::size_t(form->ListBox1->Items.Count()), GetParam().kept);
    ASSERT_EQ(form->CommandFields.size(), GetParam().kept);
    const int last = int(GetParam().kept) - 1;
    EXPECT_EQ(form->ListBox1->Items.Strings(last), std::to_string(last));
    EXPECT_EQ(form->CommandFields.back(), std::to_string(last));
}

INSTANTIATE_TEST_SUITE_P(Bounds, ReplyFieldBound, testing::ValuesIn(kBounds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vtest
