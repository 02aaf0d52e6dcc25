// The record the component hands to the shell: construction, tip, hint and icon writes,
// design mode and a refused add.
#include "TrayFixture.h"
#include "ui/Exceptions.h"
#include "ui/FormResource.h"
#include "ui/Forms.h"

namespace {

// One application title with the tip and flags it should lead to. An empty title gives flags 3 and
// the others 7, so the bit worth 4 marks a tip.
struct TitleCase {
    const char* name;
    friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }
    std::string title;
    std::string tip;
    std::uint32_t flags;
};

// Even positions hold letters and odd ones the byte E8, so Letters(4) is a, E8, c, E8. A
// conversion to UTF-8 on the way would turn each E8 into two bytes and change both the length and
// the place where the tip is cut.
std::string Letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += char(i % 2 ? '\xe8' : 'a' + i % 26); // Latin-1 bytes must survive as they are
    return s;
}

class TitleToTip : public TrayTest, public ::testing::WithParamInterface<TitleCase> {};

// No setter runs here: the single add is sent by the constructor, so the record has to be complete
// by then.
TEST_P(TitleToTip, AddCarriesTheWholeRecord) {
    Application->Title = GetParam().title;
    auto tray = Make();
    ASSERT_EQ(shell.calls.size(), 1u);
    // Both names refer into the recorded call, so nothing that sends another record may run while
    // they are in use.
    const auto& [op, d] = shell.calls[0];
    EXPECT_EQ(op, NIM_ADD);
    EXPECT_EQ(d.cbSize, 88u);
    EXPECT_NE(d.hWnd, 0u);
    EXPECT_EQ(d.hWnd, tray->WindowHandle());
    EXPECT_EQ(d.uID, 0u);
    EXPECT_EQ(d.uFlags, GetParam().flags);
    EXPECT_EQ(d.uCallbackMessage, 1025u);
    // Equal cache keys mean the same Qt picture data, which is stricter than equal pixels.
    EXPECT_EQ(d.hIcon.cacheKey(), Application->Icon.Handle().cacheKey());
    EXPECT_EQ(TipOf(d), GetParam().tip);
    // The rest of the tip array must be zero, not just the byte after the text.
    for (std::size_t i = GetParam().tip.size(); i < sizeof d.szTip; ++i)
        ASSERT_EQ(d.szTip[i], '\0') << "byte " << i;
    EXPECT_EQ(tray->Hint(), ""); // the tip shows the title, Hint stays empty
}

// The lengths 62, 63 and 64 stand around the limit: 63 bytes fit whole, while the 64th is cut off.
INSTANTIATE_TEST_SUITE_P(Titles, TitleToTip,
                         ::testing::Values(TitleCase{"empty", "", "", 3},
                                           TitleCase{"one", "V", "V", 7},
                                           TitleCase{"len62", Letters(62), Letters(62), 7},
                                           TitleCase{"len63", Letters(63), Letters(63), 7},
                                           TitleCase{"len64", Letters(64), Letters(63), 7},
                                           TitleCase{"len100", Letters(100), Letters(63), 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// The hints are written in order to one tray. The tip and flags are those expected after the last
// write, and modifications counts the NIM_MODIFY records of the whole sequence.
struct HintCase {
    const char* name;
    friend void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }
    std::string title;
    std::vector<std::string> writes;
    int modifications;
    std::string tip;
    std::uint32_t flags;
};

class HintWrites : public TrayTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(HintWrites, TipFlagsAndModifications) {
    const HintCase& c = GetParam();
    Application->Title = c.title;
    auto tray = Make();
    for (const std::string& w : c.writes)
        tray->SetHint(w);
    EXPECT_EQ(shell.Count(NIM_MODIFY), c.modifications);
    // IconData is the component's own record and the last shell call is the one it sent; after a
    // change the two must agree.
    EXPECT_EQ(TipOf(tray->IconData()), c.tip);
    EXPECT_EQ(tray->IconData().uFlags, c.flags);
    EXPECT_EQ(tray->Hint(), c.writes.empty() ? "" : c.writes.back());
    // Without a modify the last recorded call is still the add, which the title cases cover.
    if (c.modifications > 0) {
        const NotifyIconData& sent = shell.calls.back().data;
        EXPECT_EQ(TipOf(sent), c.tip);
        EXPECT_EQ(sent.uFlags, c.flags);
        EXPECT_EQ(sent.hWnd, tray->WindowHandle());
    }
}

// A write is compared with Hint, which starts empty, and not with the tip, which starts as the
// title. So writing "" first sends nothing and keeps "Vocello", while writing "Vocello" is a
// change and sends one modify. Clearing a hint does not bring the title back: after "Ciao" and
// then "" there are two modifies, the tip is empty and the flags drop from 7 to 3. The comparison
// respects case, and a short hint must end a longer one before it.
INSTANTIATE_TEST_SUITE_P(
    Hints, HintWrites,
    ::testing::Values(HintCase{"none", "Vocello", {}, 0, "Vocello", 7},
                      HintCase{"emptyKeepsTitle", "Vocello", {""}, 0, "Vocello", 7},
                      HintCase{"text", "Vocello", {"Ciao"}, 1, "Ciao", 7},
                      HintCase{"textOnEmptyTitle", "", {"Ciao"}, 1, "Ciao", 7},
                      HintCase{"textThenEmpty", "Vocello", {"Ciao", ""}, 2, "", 3},
                      HintCase{"sameTwice", "Vocello", {"Ciao", "Ciao"}, 1, "Ciao", 7},
                      HintCase{"caseCounts", "Vocello", {"ciao", "Ciao"}, 2, "Ciao", 7},
                      HintCase{"titleTextIsNoHint", "Vocello", {"Vocello"}, 1, "Vocello", 7},
                      HintCase{"long", "Vocello", {Letters(100)}, 1, Letters(63), 7},
                      HintCase{"longThenShort", "Vocello", {Letters(100), "ab"}, 2, "ab", 7}),
    [](const auto& info) { return std::string(info.param.name); });

// SetIcon with the component's own object counts as no change, even when the picture inside has
// been replaced. Afterwards Icon is 16 wide while the record still holds the first cache key.
TEST_F(TrayTest, OwnIconObjectChangesNothing) {
    auto tray = Make();
    const qint64 shown = tray->IconData().hIcon.cacheKey();
    tray->SetIcon(tray->Icon());
    EXPECT_EQ(shell.calls.size(), 1u);
    // A new picture loaded into the own object in place does not reach the shown icon.
    tray->Icon()->LoadFromResource(ToQt(Picture("inplace", Qt::blue, 16)));
    tray->SetIcon(tray->Icon());
    EXPECT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(tray->IconData().hIcon.cacheKey(), shown);
    EXPECT_EQ(tray->Icon()->Pixmap()->width(), 16);
}

// The tray's icon starts out sharing the application's picture. Setting another must move only the
// tray to the new one; the widths 24 and 32 tell the two apart.
TEST_F(TrayTest, OtherIconIsSharedAndSent) {
    auto tray = Make();
    TIcon other;
    other.LoadFromResource(ToQt(Picture("other", Qt::green, 24)));
    tray->SetIcon(&other);
    ASSERT_EQ(shell.Count(NIM_MODIFY), 1);
    EXPECT_EQ(shell.calls.back().data.hIcon.cacheKey(), other.Handle().cacheKey());
    EXPECT_EQ(tray->Icon()->Pixmap(), other.Pixmap());  // one picture, shared
    EXPECT_EQ(Application->Icon.Pixmap()->width(), 32); // the application's stays its own
}

// A refused modify is neither raised nor tried again. The first write has already stored the hint,
// so the equal second write is no change and the count stays at 1.
TEST_F(TrayTest, RefusedModifyIsIgnored) {
    shell.modifyResult = false;
    auto tray = Make();
    tray->SetHint("Ciao");
    tray->SetHint("Ciao");
    EXPECT_EQ(shell.Count(NIM_MODIFY), 1);
    EXPECT_EQ(TipOf(tray->IconData()), "Ciao");
}

// A constructor that throws has to undo its own work: the owner's list is empty again and the
// application's two slots still hold the handlers set by the test.
TEST_F(TrayTest, RefusedAddRaisesAndLeavesApplicationAlone) {
    shell.addResult = false;
    int minimized = 0, restored = 0;
    Application->OnMinimize = [&](TObject*) { ++minimized; };
    Application->OnRestore = [&](TObject*) { ++restored; };
    // Caught by hand instead of with EXPECT_THROW, so that the message can be compared too.
    try {
        Make();
        FAIL() << "no exception";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message, "Cannot create shell notification icon");
    }
    EXPECT_EQ(shell.Count(NIM_ADD), 1);
    EXPECT_TRUE(owner_.Components().empty());
    // Called directly through the slots; had the tray left its own handlers there, the counts
    // would stay 0.
    Application->OnMinimize(nullptr);
    Application->OnRestore(nullptr);
    EXPECT_EQ(minimized, 1);
    EXPECT_EQ(restored, 1);
}

TEST_F(TrayTest, DesignModeSendsNothingAndKeepsTheApplicationEvents) {
    // Set on the owner before the tray is made, because the add would already be sent during
    // construction.
    owner_.ComponentState.insert(TComponentStateFlag::csDesigning);
    int minimized = 0;
    Application->OnMinimize = [&](TObject*) { ++minimized; };
    {
        auto tray = Make();
        EXPECT_EQ(tray->WindowHandle(), 0u);
        EXPECT_EQ(tray->IconData().cbSize, 0u);
        EXPECT_EQ(tray->Icon()->Pixmap(), Application->Icon.Pixmap());
        // Writers still update the component, but nothing is sent.
        tray->SetHint("Ciao");
        TIcon other;
        tray->SetIcon(&other);
        EXPECT_EQ(tray->Hint(), "Ciao");
        EXPECT_EQ(TipOf(tray->IconData()), "Ciao");
        // Only the tip's bit is set: with no add, the bits that make up 3 were never filled in.
        EXPECT_EQ(tray->IconData().uFlags, 4u);
        // Called while the tray is alive, so a count of 1 shows that construction did not take
        // over the slot.
        Application->OnMinimize(nullptr);
    }
    // Checked after the tray's scope has ended, so a delete sent on destruction would show up as
    // well.
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_EQ(minimized, 1);
}

// The form resource reads Icon into the component's own icon in place, so the shown icon
// stays the application's, and finds the menu by name.
TEST_F(TrayTest, FormResourceSettings) {
    // Both form tests call this in the same process, so registering a second time has to work.
    RegisterTrayComponents();
    const AnsiString picture = Picture("resource", Qt::yellow, 20);
    // The picture's path is spliced between two raw strings. It is 20 wide against the
    // application's 32, so the widths below tell which icon was changed.
    const QByteArray json = QByteArray(R"({"name": "Form1", "components": [
        {"class": "TPopupMenu", "name": "PopupMenu1",
         "Items": [{"name": "Nascondi1", "Caption": "&Nascondi"}]},
        {"class": "TTrayIcon", "name": "TrayIcon1", "Icon": ")") +
                            QByteArray::fromStdString(picture) +
                            R"(", "PopupMenu": "PopupMenu1"}]})";
    TForm form(nullptr);
    TFormBindings bindings;
    LoadFormFromJson(form, json, bindings);
    auto* tray = dynamic_cast<TTrayIcon*>(form.FindComponent("TrayIcon1"));
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->PopupMenu(), form.FindComponent("PopupMenu1"));
    EXPECT_EQ(tray->Icon()->Pixmap()->width(), 20);
    EXPECT_EQ(Application->Icon.Pixmap()->width(), 32);
    // The add is the one call: loading the picture in place sends no modify, which is why the
    // record still carries the application's icon.
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].data.hIcon.cacheKey(), Application->Icon.Handle().cacheKey());
    EXPECT_EQ(tray->IconData().hIcon.cacheKey(), Application->Icon.Handle().cacheKey());
}

// A load that throws must not leave a half-made tray behind: the form no longer finds it, and an
// icon already added has been deleted again.
TEST_F(TrayTest, FormResourceRejectsAnUnknownMenuOrSetting) {
    RegisterTrayComponents();
    // The first document names a menu that does not exist, the second a setting that the tray does
    // not have.
    const char* const documents[] = {
        R"({"name": "F", "components": [{"class": "TTrayIcon", "name": "T", "PopupMenu": "P"}]})",
        R"({"name": "F", "components": [{"class": "TTrayIcon", "name": "T", "Color": "x"}]})",
    };
    for (const char* doc : documents) {
        TForm form(nullptr);
        EXPECT_THROW(LoadFormFromJson(form, doc, TFormBindings{}), Exception) << doc;
        EXPECT_EQ(form.FindComponent("T"), nullptr) << doc;
    }
    // The counts are compared with each other, since it does not matter whether the fault is found
    // before or after the icon is added.
    EXPECT_EQ(shell.Count(NIM_ADD), shell.Count(NIM_DELETE));
}

} // namespace
