#include "vocello/voc_Unit1.h"

#include "protocol/Protocol.h"
#include "protocol/Settings.h"
#include "shell/Shell.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/FormResource.h"

#include <QtCore/qglobal.h>
#include <exception>

#if __has_include("vocello/TrayIcon.h")
#include "vocello/TrayIcon.h"
// Without the tray header the program still builds; the tray component is then simply not
// registered.
#define VOCELLO_HAVE_TRAY_ICON 1
#endif

TForm1* Form1 = nullptr;

AnsiString ServerBaseAddress;
// Taken from the name a login request carried, not read from Edit1 later, so typing in the box
// does not change whom polls and calls speak for.
AnsiString OwnName;
// Sent with each poll as "istante" and moved on from the reply, so the first poll asks from 0.
std::int32_t SerialCursor = 0;
bool LoggedIn = false;
bool ClosingFlag = false;
bool NMHTTP1Busy = false;
bool NMHTTP2Busy = false;
bool NMHTTP3Busy = false;
std::uint8_t BannerFrameCounter = 0;

namespace {

constexpr const char* kSocketTitle = "Errore Socket";

// A text that holds the password: its bytes are overwritten when it goes out of scope, so no
// copy outlives the request that needed it.
struct SecretText {
    AnsiString text;
    ~SecretText() {
        // Volatile keeps the compiler from dropping these writes as useless just before the buffer
        // is freed.
        volatile char* p = text.data();
        for (size_t i = 0; i < text.size(); ++i)
            p[i] = 0;
    }
};

// The address of a login, refresh or logout request, built from the two boxes as they are now.
void BuildLoginAddress(SecretText& out, vocello::LoginRequest request, const AnsiString& user,
                       const TEdit& passwordBox) {
    // The finished address contains the password as well, which is why it is written into a
    // SecretText owned by the caller.
    SecretText password{passwordBox.Text()};
    out.text = protocol::BuildRequest(ServerBaseAddress, vocello::LoginScript(request),
                                      {{"user", user}, {"pass", password.text}});
}

void ReportSocketFailure(const AnsiString& text) {
    if (!ClosingFlag)
        Application->MessageBox(text, kSocketTitle, MB_OK);
}

// The socket failure path of a timer-driven request. A request that got connected has had its
// disconnect event clear the busy flag already: it is held set again while the report is open,
// so the ticks meanwhile skip their turn and one failure shows one report.
void TimerSocketFailure(TTimer* timer, TNMHTTP* http, bool& busy, const AnsiString& text) {
    busy = true;
    timer->SetEnabled(true);
    http->Abort();
    ReportSocketFailure(text);
    busy = false;
}

// The addressee goes in "per", the same field the poll fills with OwnName. When Anna calls Bruno,
// the first command has per=Bruno, nome=Anna and the second per=Anna, nome=Bruno, so each side has
// one to collect.
AnsiString OpeningCommand(const AnsiString& addressee, const AnsiString& other) {
    return protocol::BuildRequest(ServerBaseAddress, "push_cmd.php",
                                  {{"per", addressee}, {"cmd", "OPEN"}, {"nome", other}});
}

} // namespace

void RegisterVocelloComponents() {
    RegisterNetComponents();
#ifdef VOCELLO_HAVE_TRAY_ICON
    RegisterTrayComponents();
#endif
}

void LaunchConversation(const AnsiString& ownName, const AnsiString& peerName) {
    // Nothing is reported when it cannot start, and nothing waits for it. A name that cannot
    // travel as an argument raises instead of reaching pop cut.
    StartProgram("pop", {ownName, peerName});
}

void LaunchConversations(const AnsiString& ownName, const std::vector<AnsiString>& peerNames) {
    std::exception_ptr refused;
    for (const AnsiString& peer : peerNames) {
        try {
            LaunchConversation(ownName, peer);
        } catch (const EProgramStartError&) {
            if (!refused)
                refused = std::current_exception();
        }
    }
    if (refused)
        std::rethrow_exception(refused);
}

// Resources linked from a static library register only when something refers to them.
static void InitVocelloResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this helper must stay outside the
    // unnamed one above.
    Q_INIT_RESOURCE(vocello_form);
#ifdef VOCELLO_HAVE_PICTURES
    Q_INIT_RESOURCE(vocello_pictures);
#endif
}

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
    Form1 = this;
    InitVocelloResources();
    // The names must match those in the form resource, and every binding has to be in place before
    // the resource is loaded, since loading fills the pointers and connects the handlers through
    // this table.
    TFormBindings b;
    b.Field("Image1", Image1);
    b.Field("Image2", Image2);
    b.Field("Image3", Image3);
    b.Field("Label1", Label1);
    b.Field("Label2", Label2);
    b.Field("Label3", Label3);
    b.Field("Label4", Label4);
    b.Field("ListBox1", ListBox1);
    b.Field("Button1", Button1);
    b.Field("Button2", Button2);
    b.Field("Button3", Button3);
    b.Field("Edit1", Edit1);
    b.Field("Edit2", Edit2);
    b.Field("Timer1", Timer1);
    b.Field("Timer2", Timer2);
    b.Field("Timer3", Timer3);
    b.Field("Timer4", Timer4);
    b.Field("NMHTTP1", NMHTTP1);
    b.Field("NMHTTP2", NMHTTP2);
    b.Field("NMHTTP3", NMHTTP3);
    b.Field("PopupMenu1", PopupMenu1);
    b.Field("Nascondi1", Nascondi1);
    b.Field("Mostra1", Mostra1);
    b.Field("Chiudi1", Chiudi1);

    b.On("FormCreate", this, &TForm1::FormCreate);
    b.On("Timer1Timer", this, &TForm1::Timer1Timer);
    b.On("Timer2Timer", this, &TForm1::Timer2Timer);
    b.On("Timer3Timer", this, &TForm1::Timer3Timer);
    b.On("Timer4Timer", this, &TForm1::Timer4Timer);
    b.On("Image1Click", this, &TForm1::Image1Click);
    b.On("Image3Click", this, &TForm1::Image3Click);
    b.On("Nascondi1Click", this, &TForm1::Nascondi1Click);
    b.On("Mostra1Click", this, &TForm1::Mostra1Click);
    b.On("Chiudi1Click", this, &TForm1::Chiudi1Click);
    b.On("NMHTTP1Connect", this, &TForm1::NMHTTP1Connect);
    b.On("NMHTTP1Disconnect", this, &TForm1::NMHTTP1Disconnect);
    b.On("NMHTTP2Connect", this, &TForm1::NMHTTP2Connect);
    b.On("NMHTTP2Disconnect", this, &TForm1::NMHTTP2Disconnect);
    b.On("NMHTTP3Connect", this, &TForm1::NMHTTP3Connect);
    b.On("NMHTTP3Disconnect", this, &TForm1::NMHTTP3Disconnect);
    b.On("Button1Click", this, &TForm1::Button1Click);
    b.On("Button2Click", this, &TForm1::Button2Click);
    b.On("Button3Click", this, &TForm1::Button3Click);
    b.On("ListBox1DblClick", this, &TForm1::ListBox1DblClick);
    // The close handler takes a second argument, the action, by reference, so it is wired through
    // a lambda and not through On.
    b.close["FormClose"] = [this](TObject* sender, TCloseAction& action) {
        FormClose(sender, action);
    };

    // Loading comes before DoCreate because FormCreate uses Edit1 and Edit2, which are null until
    // the resource has been read.
    LoadFormResource(*this, ":/vocello/vocello_form.json", b);
    DoCreate();
}

// ---- start-up, banner, links, menu, close ----

void TForm1::FormCreate(TObject*) {
    ClosingFlag = false;
    NMHTTP1Busy = false;
    NMHTTP2Busy = false;
    NMHTTP3Busy = false;
    BannerFrameCounter = 0;
    // A first command-line argument of "locale" selects the local host; anything else, or no
    // argument, selects the public one.
    ServerBaseAddress = settings::BaseAddress(ParamStr(1) == "locale" ? settings::LocalHost()
                                                                      : settings::PublicHost());
    Edit1->SetText("");
    Edit2->SetText("");
    LoggedIn = false;
}

void TForm1::Timer2Timer(TObject*) {
    // A frame that will not load raises before the counter moves, so it is tried again.
    Image1->LoadFromFile(vocello::BannerFrameFile(BannerFrameCounter));
    // Keeps the counter in 0 to 4: after frame 4, (4 + 1) % 5 gives 0 and the banner starts over.
    BannerFrameCounter = std::uint8_t((BannerFrameCounter + 1) % 5);
}

void TForm1::Image1Click(TObject*) {
    ShellOpen(settings::BannerUrl());
}
void TForm1::Image3Click(TObject*) {
    ShellOpen(settings::LogoUrl());
}

void TForm1::Nascondi1Click(TObject*) {
    Hide();
}

void TForm1::Mostra1Click(TObject*) {
    Show();
    BringToFront();
}

void TForm1::Chiudi1Click(TObject*) {
    Application->Terminate();
}

void TForm1::FormClose(TObject*, TCloseAction&) {
    // Set before the aborts, so socket failures they cause show no message box. The timers stop
    // next, so that no tick starts a new request behind the aborts.
    ClosingFlag = true;
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    Timer3->SetEnabled(false);
    Timer4->SetEnabled(false);
    for (TNMHTTP* http : {NMHTTP1, NMHTTP2, NMHTTP3}) {
        try {
            http->Abort();
        } catch (...) {
            // Closing goes on whatever an abort raises.
        }
    }
}

void TForm1::NMHTTP1Connect(TObject*) {
    NMHTTP1Busy = true;
}
void TForm1::NMHTTP1Disconnect(TObject*) {
    NMHTTP1Busy = false;
}
void TForm1::NMHTTP2Connect(TObject*) {
    NMHTTP2Busy = true;
}
void TForm1::NMHTTP2Disconnect(TObject*) {
    NMHTTP2Busy = false;
}
void TForm1::NMHTTP3Connect(TObject*) {
    NMHTTP3Busy = true;
}
void TForm1::NMHTTP3Disconnect(TObject*) {
    NMHTTP3Busy = false;
}

void TForm1::SocketFailureReport(const AnsiString& text) {
    ReportSocketFailure(text);
}

// ---- login, logout, presence refresh ----

void TForm1::ApplyLoginReply(vocello::LoginRequest request, const AnsiString& body,
                             const AnsiString& name) {
    using vocello::LoginStep;
    // The steps run in the order given. Refresh and logout pass an empty name, so a SaveOwnName
    // step for either of them would blank OwnName.
    for (LoginStep step : vocello::LoginReplySteps(request, body)) {
        switch (step) {
        case LoginStep::SetLoggedIn:
            LoggedIn = true;
            break;
        case LoginStep::ClearLoggedIn:
            LoggedIn = false;
            break;
        case LoginStep::LoadOnline:
            Image2->LoadFromFile("online.bmp");
            break;
        case LoginStep::LoadOffline:
            Image2->LoadFromFile("offline.bmp");
            break;
        case LoginStep::SaveOwnName:
            OwnName = name;
            break;
        case LoginStep::ClearUserList:
            ListBox1->Items.Clear();
            break;
        }
    }
}

void TForm1::Button1Click(TObject*) {
    // The command poll and calls use this component too, so a click during one of them is dropped;
    // logout waits instead.
    if (NMHTTP1Busy)
        return;
    NMHTTP1Busy = true;
    // The name the server checks is the one this request carries; that is the name saved.
    const AnsiString name = Edit1->Text();
    try {
        SecretText address;
        BuildLoginAddress(address, vocello::LoginRequest::Login, name, *Edit2);
        NMHTTP1->Get(address.text);
    } catch (const ESockError&) {
        SocketFailureReport(" Login : Impossibile Raggiungere l'host");
        NMHTTP1Busy = false;
        return;
    }
    // Copied before use, because the message box below lets timers run and a poll may replace the
    // component's Body.
    const AnsiString body = NMHTTP1->Body;
    ApplyLoginReply(vocello::LoginRequest::Login, body, name);
    if (!LoggedIn)
        Application->MessageBox("Errore , Username o Password Errate", "Login Failed", MB_OK);
}

void TForm1::Button2Click(TObject*) {
    SetCaption("Logging OUT");
    // Messages are handled during the wait so that the running request can finish and its
    // disconnect event can clear the flag. After kWaitLoopPasses passes the logout is given up.
    Application->ProcessMessagesWhile(NMHTTP1Busy, kWaitLoopPasses);
    if (NMHTTP1Busy)
        return;
    NMHTTP1Busy = true;
    try {
        SecretText address;
        BuildLoginAddress(address, vocello::LoginRequest::Logout, Edit1->Text(), *Edit2);
        NMHTTP1->Get(address.text);
    } catch (const ESockError&) {
        SocketFailureReport("Logout :Impossibile Raggiungere l'host");
        SetCaption("Log OUT Failed");
        NMHTTP1Busy = false;
        return;
    }
    const AnsiString body = NMHTTP1->Body;
    ApplyLoginReply(vocello::LoginRequest::Logout, body, AnsiString());
    SetCaption("Logged OUT");
}

void TForm1::Timer3Timer(TObject*) {
    if (!LoggedIn || NMHTTP3Busy)
        return;
    NMHTTP3Busy = true;
    Timer3->SetEnabled(false);
    try {
        SecretText address;
        BuildLoginAddress(address, vocello::LoginRequest::Refresh, Edit1->Text(), *Edit2);
        NMHTTP3->Get(address.text);
    } catch (const ESockError&) {
        TimerSocketFailure(Timer3, NMHTTP3, NMHTTP3Busy,
                           " Refresh :Impossibile Raggiungere l'host");
        return;
    }
    Timer3->SetEnabled(true);
    const AnsiString body = NMHTTP3->Body;
    ApplyLoginReply(vocello::LoginRequest::Refresh, body, AnsiString());
}

// ---- user list and calling ----

void TForm1::Timer1Timer(TObject*) {
    if (!LoggedIn || NMHTTP2Busy)
        return;
    NMHTTP2Busy = true;
    Timer1->SetEnabled(false);
    try {
        NMHTTP2->Get(protocol::BuildRequest(ServerBaseAddress, "userlst.php", {}));
    } catch (const ESockError&) {
        TimerSocketFailure(Timer1, NMHTTP2, NMHTTP2Busy,
                           "Userlist : Impossibile Raggiungere l'host");
        return;
    }
    Timer1->SetEnabled(true);
    FillUserList(NMHTTP2->Body);
}

void TForm1::FillUserList(const AnsiString& reply) {
    ListBox1->Items.Clear();
    std::vector<AnsiString> fields;
    protocol::SplitFields(reply, fields, kMaxReplyFields);
    for (const AnsiString& field : fields)
        ListBox1->Items.Add(field);
}

void TForm1::ListBox1DblClick(TObject*) {
    if (!LoggedIn || NMHTTP1Busy)
        return;
    // With nothing selected this raises the list's index error and the call ends here.
    const AnsiString called = ListBox1->Items.Strings(ListBox1->ItemIndex());
    // The name was copied first because a list refresh during the request can refill ListBox1 and
    // change what is selected.
    SetCaption("Calling " + called);

    NMHTTP1Busy = true;
    try {
        NMHTTP1->Get(OpeningCommand(called, OwnName));
        // An error status means the server did not take the command.
        SetCaption(NMHTTP1->StatusCode > 399 ? "Call Failed" : "Call Done");
    } catch (const ESockError&) {
        NMHTTP1->Abort();
        SocketFailureReport("Impossibile Raggiungere l'host");
        SetCaption("Call Failed");
        NMHTTP1Busy = false;
    }

    // The second command goes out whatever became of the first, with the name taken above.
    NMHTTP1Busy = true;
    // The flag was raised again above because the first request's disconnect event or failure
    // branch has cleared it.
    try {
        NMHTTP1->Get(OpeningCommand(OwnName, called));
    } catch (const ESockError&) {
        NMHTTP1->Abort();
        SocketFailureReport("SendCmd :Impossibile Raggiungere l'host");
        NMHTTP1Busy = false;
    }
}

// ---- command poll and conversation launch ----

void TForm1::Timer4Timer(TObject*) {
    if (!LoggedIn || NMHTTP1Busy)
        return;
    try {
        NMHTTP1Busy = true;
        const AnsiString address =
            protocol::BuildRequest(ServerBaseAddress, "pop_cmd.php",
                                   {{"per", OwnName}, {"istante", IntToStr(SerialCursor)}});
        Timer4->SetEnabled(false);
        NMHTTP1->Get(address);
        Timer4->SetEnabled(true);
    } catch (const ESockError&) {
        TimerSocketFailure(Timer4, NMHTTP1, NMHTTP1Busy,
                           " Polling : Impossibile Raggiungere l'host");
        return;
    }
    FillCommandList(NMHTTP1->Body);
    if (CommandFields.size() < 2)
        return;
    protocol::AdvanceCursor(SerialCursor, CommandFields, StrToInt);
    LaunchConversations(OwnName, vocello::OpenedPeers(CommandFields));
}

void TForm1::FillCommandList(const AnsiString& reply) {
    CommandFields.clear();
    protocol::SplitFields(reply, CommandFields, kMaxReplyFields);
}

void TForm1::Button3Click(TObject*) {
    // The room's name takes the place of a peer's. No request is sent, so no busy flag is tested.
    LaunchConversation(OwnName, "GLOBALE");
}
