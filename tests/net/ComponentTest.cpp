// TNMHTTP as the programs meet it: made by a form resource, its handlers under the guard.
#include "BoxCloser.h"
#include "Fetch.h"
#include "tests/harness/ScriptedServer.h"
#include "ui/FormResource.h"

using Strings = std::vector<std::string>;

namespace {

class HttpForm : public TForm {
  public:
    explicit HttpForm(TComponent* owner) : TForm(owner) {}
    TNMHTTP* NMHTTP1 = nullptr;
};

TEST(FormResource, MakesTheComponentWithItsSettingsAndHandlers) {
    RegisterNetComponents();
    HttpForm form(nullptr);
    Strings events;
    TFormBindings b;
    // Ties the component's name to the form's member, which the loader is to fill. It is still
    // null here; the handlers capture the form by reference and read the member only when they
    // run.
    b.Field("NMHTTP1", form.NMHTTP1);
    b.notify["NMHTTP1Connect"] = [&](TObject* s) {
        events.push_back(s == form.NMHTTP1 ? "connect" : "connect from elsewhere");
    };
    b.notify["NMHTTP1Disconnect"] = [&](TObject* s) {
        events.push_back(s == form.NMHTTP1 ? "disconnect" : "disconnect from elsewhere");
    };
    LoadFormFromJson(form, R"({"name": "Form1", "components": [
        {"class": "TNMHTTP", "name": "NMHTTP1", "TimeOut": 15000,
         "OnConnect": "NMHTTP1Connect", "OnDisconnect": "NMHTTP1Disconnect"}]})",
                     b);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(form.NMHTTP1, nullptr);
    EXPECT_EQ(form.NMHTTP1->Name, "NMHTTP1");
    EXPECT_EQ(form.NMHTTP1->TimeOut, 15000);
    EXPECT_EQ(form.NMHTTP1->Owner(), &form);

    harness::ScriptedServer srv;
    srv.Reply("pop.php", 200, "1#");
    EXPECT_EQ(Fetch(*form.NMHTTP1, srv.BaseAddress() + "pop.php"), "ok");
    // Each event must come exactly once, in this order, and with the component itself as sender.
    EXPECT_EQ(events, (Strings{"connect", "disconnect"}));
}

TEST(FormResource, DefaultTimeOutAndUnknownHandler) {
    RegisterNetComponents();
    HttpForm form(nullptr);
    TFormBindings b;
    b.Field("NMHTTP1", form.NMHTTP1);
    LoadFormFromJson(form, R"({"name": "Form1", "components": [
        {"class": "TNMHTTP", "name": "NMHTTP1"}]})",
                     b);
    ASSERT_NE(form.NMHTTP1, nullptr);
    // The JSON gives no TimeOut, so this value has to come from a default.
    EXPECT_EQ(form.NMHTTP1->TimeOut, 60000);

    HttpForm other(nullptr);
    // The bindings are empty, so "Missing" has nothing to resolve to, and loading must throw
    // instead of leaving the event unset.
    EXPECT_THROW(LoadFormFromJson(other, R"({"name": "Form2", "components": [
        {"class": "TNMHTTP", "name": "NMHTTP1", "OnConnect": "Missing"}]})",
                                  TFormBindings{}),
                 Exception);
}

// An exception leaving OnConnect goes to the default handler; the request goes on, and
// OnDisconnect still comes.
TEST(Handlers, ExceptionInOnConnectGoesToTheDefaultHandler) {
    BoxCloser boxes;
    harness::ScriptedServer srv;
    srv.Reply("pop.php", 200, "5#x#");
    TNMHTTP http(nullptr);
    Strings events;
    http.OnConnect = [&](TObject*) {
        // Logged before the throw, so the list shows that the handler ran.
        events.push_back("connect");
        throw Exception("handler failed");
    };
    http.OnDisconnect = [&](TObject*) { events.push_back("disconnect"); };
    // Fetch catches only EAbortError and ESockError, so a plain Exception escaping from Get would
    // fail the test here.
    EXPECT_EQ(Fetch(http, srv.BaseAddress() + "pop.php"), "ok");
    EXPECT_EQ(http.Body, "5#x#");
    EXPECT_EQ(events, (Strings{"connect", "disconnect"}));
    // The exception's text must show up in exactly one box.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes[0].text, "handler failed");
}

} // namespace
