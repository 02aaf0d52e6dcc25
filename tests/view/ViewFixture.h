#pragma once
// A shown view of the conversation window's size with the standard style table and a list of
// ten solid 20 x 20 pictures, plus the operations the tests script it with.
#include "view/RichView.h"
#include "view/RichViewWidget.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// One call on the view: N new-line text, S same-line text, P picture, F format, D paint.
struct ViewOp {
    char kind;
    std::string text;
    int arg = 0; // style number or image index
};
inline ViewOp N(std::string t, int style = 0) {
    return {'N', std::move(t), style};
}
inline ViewOp S(std::string t, int style = 0) {
    return {'S', std::move(t), style};
}
inline ViewOp P(int image) {
    return {'P', {}, image};
}
inline const ViewOp F{'F', {}, 0};
inline const ViewOp D{'D', {}, 0};

// Picture k of the test list is filled with this colour.
inline QColor PictureColour(int k) {
    return QColor(0, 200, 20 + k);
}

class ViewFixture : public ::testing::Test {
  protected:
    static constexpr int kWidth = 537, kHeight = 329;

    void SetUp() override {
        style = std::make_unique<TRVStyle>(nullptr);
        images = std::make_unique<TImageList>(nullptr);
        images->Width = images->Height = 20;
        for (int k = 0; k < 10; ++k) {
            QPixmap p(20, 20);
            p.fill(PictureColour(k));
            images->Add(p);
        }
        view = std::make_unique<TRichView>(nullptr);
        view->Style = style.get();
        view->SetBounds(0, 0, kWidth, kHeight);
        view->Widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->Widget()));
        view->SetVSmallStep(1);
    }
    void TearDown() override {
        view.reset();
        images.reset();
        style.reset();
    }

    void Run(const std::vector<ViewOp>& ops) {
        for (const ViewOp& op : ops) {
            switch (op.kind) {
            case 'N':
                view->AddTextNL(op.text, op.arg);
                break;
            case 'S':
                view->AddText(op.text, op.arg);
                break;
            case 'P':
                view->AddBulletEx(op.arg, images.get(), false);
                break;
            case 'F':
                view->Format();
                break;
            case 'D':
                view->Paint();
                break;
            }
        }
    }
    // Conversation lines as the window renders them; painting is left out for bulk fills.
    void AddLines(int n, bool paint = true) {
        for (int i = 0; i < n; ++i)
            if (paint)
                Run({N(" "), F, S("alfa ", 6), F, D, S(": ciao come va ", 0), F, D});
            else
                Run({N(" "), F, S("alfa ", 6), F, S(": ciao come va ", 0), F});
    }

    QWidget* Viewport() const { return view->View()->viewport(); }
    int WrapWidth() const { return Viewport()->width() - view->LeftMargin - view->RightMargin; }
    QFont Font(int styleNo) const { return style->TextStyles[styleNo].ToQFont(); }
    // Where a row's vertical middle is in the viewport.
    int RowMiddle(int row) const {
        auto g = view->Row(row);
        return view->TopMargin + g.top + g.height / 2 - view->View()->scrollPixels();
    }
    QImage Grab() const { return Viewport()->grab().toImage(); }

    std::unique_ptr<TRVStyle> style;
    std::unique_ptr<TImageList> images;
    std::unique_ptr<TRichView> view;
};

// Pixels of one colour in a picture, or near it (text is drawn smoothed).
inline int CountColour(const QImage& img, QColor c, int tolerance = 0) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QColor p = img.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) <= tolerance &&
                 std::abs(p.green() - c.green()) <= tolerance &&
                 std::abs(p.blue() - c.blue()) <= tolerance;
        }
    return n;
}
