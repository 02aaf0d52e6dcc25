#include "Pump.h"
#include "ui/Forms.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

struct OuterCase {
    const char* name;
    TFormBorderStyle border;
    bool centred;
};
std::ostream& operator<<(std::ostream& os, const OuterCase& c) {
    return os << c.name;
}

class OuterSizeTest : public ::testing::TestWithParam<OuterCase> {
  protected:
    void SetUp() override {
        form.SetBorderStyle(GetParam().border);
        form.SetScreenCenter(GetParam().centred);
    }
    QWidget* window() const { return form.Widget(); }
    TForm form{nullptr};
};

// Until there is a frame, the outer size is all the window can have: its client takes it.
TEST_P(OuterSizeTest, BeforeShowTheClientHasTheOuterSize) {
    form.SetOuterSize(420, 310);
    EXPECT_EQ(form.RequestedOuterSize(), QSize(420, 310));
    EXPECT_EQ(window()->size(), QSize(420, 310));
}

// Once shown the frame is known (the offscreen platform draws a thin one): the frame has the
// size asked for and the client is smaller by the frame. With no frame both are that size.
TEST_P(OuterSizeTest, OnceShownTheFrameHasTheOuterSize) {
    form.SetOuterSize(420, 310);
    form.Show();
    // A window manager frames the window a little later; with none, the wait runs out.
    PumpUntil(
        [&] {
            return !window()->windowHandle()->frameMargins().isNull() &&
                   window()->frameGeometry().size() == QSize(420, 310);
        },
        2000);
    EXPECT_EQ(window()->frameGeometry().size(), QSize(420, 310));
    const QMargins frame = window()->windowHandle()->frameMargins();
    EXPECT_EQ(window()->size(),
              QSize(420 - frame.left() - frame.right(), 310 - frame.top() - frame.bottom()));
    if (GetParam().centred) {
        const QRect screen = window()->screen()->availableGeometry();
        EXPECT_EQ(window()->frameGeometry(),
                  QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(420, 310), screen));
    }
}

// The latest request wins: a client size asked for afterwards is not undone by the frame.
TEST_P(OuterSizeTest, ALaterClientSizeWins) {
    form.SetOuterSize(420, 310);
    form.SetClientSize(300, 200);
    form.Show();
    PumpFor(50); // time for a window manager's frame and the fitting that could follow it
    EXPECT_EQ(window()->size(), QSize(300, 200));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OuterSizeTest,
    ::testing::Values(OuterCase{"Sizeable", TFormBorderStyle::bsSizeable, false},
                      OuterCase{"Dialog", TFormBorderStyle::bsDialog, false},
                      OuterCase{"SizeableCentred", TFormBorderStyle::bsSizeable, true},
                      OuterCase{"DialogCentred", TFormBorderStyle::bsDialog, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
