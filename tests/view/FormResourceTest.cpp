/*
 * Loads a form from JSON text and checks that the view and its style table come out as described
 * there. FormWith supplies a fixed form holding one of each and splices in the view's properties,
 * so a test varies only those. RegisterViewComponents runs before each load so that the loader
 * knows the two classes.
 */
#include "ui/FormResource.h"

#include "ui/Exceptions.h"
#include "view/RichView.h"
#include "view/RichViewWidget.h"

#include <QScrollBar>
#include <gtest/gtest.h>
#include <ostream>

namespace {

QByteArray FormWith(const char* viewProps) {
    // The fixed text ends with a comma after the view's name, so viewProps must hold at least one
    // property and no trailing comma.
    return QByteArray(R"({"name": "Vocello", "ClientWidth": 673, "ClientHeight": 468,
        "components": [
          {"class": "TRVStyle", "name": "RVStyle1"},
          {"class": "TRichView", "name": "RichView1", )") +
           viewProps + "}]}";
}

TEST(ViewFormResource, MakesTheViewWithItsStyleTableAndPlace) {
    RegisterViewComponents();
    TForm form(nullptr);
    TRVStyle* style = nullptr;
    TRichView* view = nullptr;
    TFormBindings b;
    b.Field("RVStyle1", style);
    b.Field("RichView1", view);
    LoadFormFromJson(form, FormWith(R"("Left": 8, "Top": 88, "Width": 537, "Height": 329,
                                 "Style": "RVStyle1", "LeftMargin": 5, "RightMargin": 7,
                                 "TabOrder": 2)"),
                     b);
    ASSERT_NE(style, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Name, "RichView1");
    // The resource gives the style by name; loading has to turn it into a pointer to the same
    // object that was bound above.
    EXPECT_EQ(view->Style, style);
    EXPECT_EQ(style->TextStyles.size(), 8u);
    EXPECT_EQ((std::vector<int>{view->Left(), view->Top(), view->Width(), view->Height()}),
              (std::vector<int>{8, 88, 537, 329}));
    EXPECT_EQ(view->LeftMargin, 5);
    EXPECT_EQ(view->RightMargin, 7);
    EXPECT_EQ(view->Widget()->parentWidget(), form.Widget());
    EXPECT_EQ(view->View()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    view->AddTextNL("ciao", 0);
    view->Format();
    EXPECT_EQ(view->LineCount(), 1);
}

struct BadCase {
    const char* name;
    const char* props;
};

std::ostream& operator<<(std::ostream& os, const BadCase& c) {
    return os << c.name;
}

class ViewFormResourceRejects : public ::testing::TestWithParam<BadCase> {};

TEST_P(ViewFormResourceRejects, WithAMessage) {
    RegisterViewComponents();
    TForm form(nullptr);
    EXPECT_THROW(LoadFormFromJson(form, FormWith(GetParam().props), TFormBindings{}), Exception);
}

// In the second case the name does exist but belongs to the view itself, so finding a component is
// not enough: it must also be a style table.
INSTANTIATE_TEST_SUITE_P(View, ViewFormResourceRejects,
                         ::testing::Values(BadCase{"UnknownStyleTable", R"("Style": "RVStyle9")"},
                                           BadCase{"StyleNamesAnotherKind",
                                                   R"("Style": "RichView1")"},
                                           BadCase{"MisspeltProperty", R"("LeftMragin": 5)"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
