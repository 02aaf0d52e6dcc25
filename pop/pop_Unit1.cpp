/*
 * Drives the conversation window: it polls the server for the peer's lines, pushes the typed ones
 * and shows a rotating banner. State lives in globals, so free functions such as RenderLine reach
 * the form through Vocello. A poll runs from Timer1Timer through Get, SplitReply and AdvanceCursor
 * to RenderLine, while a send runs from Button1Click through the second HTTP component. Both Gets
 * block in a nested message loop, so timers and clicks still arrive in the middle of these
 * methods; the busy flags, the stopped timer and Closing keep that re-entry in order.
 */
#include "pop/pop_Unit1.h"

#include "protocol/Protocol.h"
#include "protocol/Settings.h"
#include "shell/Shell.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/FormResource.h"

AnsiString OwnName;
AnsiString PeerName;
// Sent as "istante" with each poll and moved on by AdvanceCursor from the reply, so it must
// outlive the single poll; FormCreate starts it at 0.
std::int32_t SerialCursor = 0;
bool PollBusy = false;
bool SendBusy = false;
bool Closing = false;
AnsiString ServerBase;
int BannerFrame = 0;
std::vector<AnsiString> FieldList;
TVocello* Vocello = nullptr;
bool BannerReportOpen = false;
bool SerialReportOpen = false;

void InitPopResources() {
    // Resources in a static library are registered only when asked for by name.
    Q_INIT_RESOURCE(pop_form);
#ifdef VOCELLO_POP_PICTURES
    Q_INIT_RESOURCE(pop_pictures);
#endif
}

// The component classes must be registered before CreateForm, because the form's constructor
// builds its components from a resource that names them by class.
void InitPopApplication() {
    RegisterNetComponents();
    RegisterViewComponents();
    Application->Initialize();
    InitPopResources();
    Application->Icon.LoadFromResource(":/pop/icon.xpm");
    Application->CreateForm(Vocello);
}

namespace {

// Shows a failure the way the default exception handler does, unless a box of the same kind
// is still open: a report that repeats every tick must not pile boxes up.
void ReportOnce(bool& open, const std::exception& e) {
    // The box runs while messages are still handled, so the timer that failed can tick and fail
    // again; the flag, one for each kind of report, makes those calls return at once.
    if (open)
        return;
    open = true;
    try {
        Application->HandleException(e);
    } catch (...) {
        // Without this reset, a throwing handler would leave the flag set and silence this kind of
        // report for good.
        open = false;
        throw;
    }
    open = false;
}

const char* const SocketReportText = "Impossibile Raggiungere l'host";
const char* const SocketReportTitle = "Errore Socket";

} // namespace

TVocello::TVocello(TComponent* AOwner) : TForm(AOwner) {
    Vocello = this; // the unit reaches its form through this global, also during FormCreate
    InitPopResources();

    // The strings are the names the form resource uses, so renaming a component or handler there
    // means changing it here too.
    TFormBindings b;
    b.Field("Edit1", Edit1);
    b.Field("Button1", Button1);
    b.Field("NMHTTP1", NMHTTP1);
    b.Field("Timer1", Timer1);
    b.Field("RVStyle1", RVStyle1);
    b.Field("RichView1", RichView1);
    b.Field("Image1", Image1);
    b.Field("Image2", Image2);
    b.Field("Image3", Image3);
    b.Field("Image4", Image4);
    b.Field("Image5", Image5);
    b.Field("ImageList1", ImageList1);
    b.Field("Image6", Image6);
    b.Field("Image7", Image7);
    b.Field("Image8", Image8);
    b.Field("Image9", Image9);
    b.Field("Image10", Image10);
    b.Field("Image11", Image11);
    b.Field("Timer2", Timer2);
    b.Field("Edit3", Edit3);
    b.Field("Timer3", Timer3);
    b.Field("NMHTTP2", NMHTTP2);
    b.Field("SpeedButton1", SpeedButton1);

    b.On("FormCreate", this, &TVocello::FormCreate);
    b.On("Timer2Timer", this, &TVocello::Timer2Timer);
    b.On("Image11Click", this, &TVocello::Image11Click);
    b.On("Timer1Timer", this, &TVocello::Timer1Timer);
    b.On("Button1Click", this, &TVocello::Button1Click);
    b.On("NMHTTP1Connect", this, &TVocello::NMHTTP1Connect);
    b.On("NMHTTP1Disconnect", this, &TVocello::NMHTTP1Disconnect);
    b.On("NMHTTP2Connect", this, &TVocello::NMHTTP2Connect);
    b.On("NMHTTP2Disconnect", this, &TVocello::NMHTTP2Disconnect);
    b.On("Image1Click", this, &TVocello::Image1Click);
    b.On("Image2Click", this, &TVocello::Image2Click);
    b.On("Image3Click", this, &TVocello::Image3Click);
    b.On("Image4Click", this, &TVocello::Image4Click);
    b.On("Image5Click", this, &TVocello::Image5Click);
    b.On("Image6Click", this, &TVocello::Image6Click);
    b.On("Image7Click", this, &TVocello::Image7Click);
    b.On("Image8Click", this, &TVocello::Image8Click);
    b.On("Image9Click", this, &TVocello::Image9Click);
    b.On("Image10Click", this, &TVocello::Image10Click);
    b.On("Timer3Timer", this, &TVocello::Timer3Timer);
    b.On("SpeedButton1Click", this, &TVocello::SpeedButton1Click);
    b.keyPress["Edit1KeyPress"] = [this](TObject* Sender, char& Key) {
        Edit1KeyPress(Sender, Key);
    };
    b.close["FormClose"] = [this](TObject* Sender, TCloseAction& Action) {
        FormClose(Sender, Action);
    };

    // All bindings must be in place by now: component factories look up their event handlers in b
    // while the resource loads.
    LoadFormResource(*this, ":/pop/pop_form.json", b);
    DoCreate();
}

TVocello::~TVocello() {
    // The global is cleared only if it still points here, so destroying one form does not cut off
    // another that has taken its place.
    if (Vocello == this)
        Vocello = nullptr;
}

// ---- Window and banner -------------------------------------------------------------------

void TVocello::FormCreate(TObject*) {
    Closing = false;
    RichView1->SetVSmallStep(1);
    PollBusy = false;
    SendBusy = false;
    OwnName = ParamStr(1);
    PeerName = ParamStr(2);
    SerialCursor = 0;
    RichView1->Clear();
    Edit1->SetText("");
    ServerBase = settings::BaseAddress(settings::PublicHost());
    Edit3->SetText(" Collegamento con " + PeerName);
}

void TVocello::Timer2Timer(TObject*) {
    const AnsiString fileName = "bmp/" + IntToStr(BannerFrame) + ".bmp";
    try {
        Image11->LoadFromFile(fileName);
    } catch (const Exception& e) {
        ReportOnce(BannerReportOpen, e);
        return; // the same frame is tried again at the next tick
    }
    // Frames run 0 to 4 and wrap: after 4.bmp, (4 + 1) % 5 gives 0.
    BannerFrame = (BannerFrame + 1) % 5;
}

void TVocello::Image11Click(TObject*) {
    ShellOpen(settings::BannerUrl());
}

void TVocello::FormClose(TObject*, TCloseAction&) {
    // Set before the aborts: an aborted Get raises later, from its own event loop, and the catch
    // blocks test this flag to skip their message boxes.
    Closing = true;
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    Timer3->SetEnabled(false);
    try {
        NMHTTP1->Abort();
    } catch (...) {
    }
    try {
        NMHTTP2->Abort();
    } catch (...) {
    }
}

// ---- Polling and sending -----------------------------------------------------------------

void SplitReply(const AnsiString& reply) {
    protocol::SplitFields(reply, FieldList);
}

void TVocello::Timer1Timer(TObject*) {
    // Made now: a poll that runs inside the wait below may raise the cursor meanwhile.
    const AnsiString istante = IntToStr(SerialCursor);

    Application->ProcessMessagesWhile(PollBusy, 10000);
    if (PollBusy)
        return;

    try {
        PollBusy = true;
        const AnsiString script = PeerName == "GLOBALE" ? "pop_g.php" : "pop.php";
        // The names are swapped compared with a send: here "da" is the peer, whose lines are
        // wanted, and "per" is this user.
        const AnsiString address = protocol::BuildRequest(
            ServerBase, script, {{"da", PeerName}, {"per", OwnName}, {"istante", istante}});
        // Get handles messages while it waits, so a running timer would start further polls inside
        // this one.
        Timer1->SetEnabled(false);
        NMHTTP1->Get(address);
        Timer1->SetEnabled(true);
        SplitReply(NMHTTP1->Body);
        // Returning here leaves no flag behind: NMHTTP1Disconnect cleared PollBusy before Get
        // returned.
        if (FieldList.size() < 2)
            return;
        try {
            // Runs before any rendering, so a serial that StrToInt rejects leaves the view
            // untouched.
            protocol::AdvanceCursor(SerialCursor, FieldList, StrToInt);
        } catch (const EConvertError& e) {
            ReportOnce(SerialReportOpen, e);
            return; // nothing of this reply is rendered
        }
        for (std::size_t i = 1; i < FieldList.size(); ++i)
            RenderLine(protocol::UndoSubstitution(FieldList[i]));
    } catch (const ESockError&) {
        // A request that got connected has had its disconnect event clear the flag already:
        // it is held set again while the report is open, so the ticks meanwhile give up and
        // one failure shows one report.
        PollBusy = true;
        // Get raised, so the line after it that restarts the timer was skipped.
        Timer1->SetEnabled(true);
        NMHTTP1->Abort();
        if (!Closing)
            Application->MessageBox(SocketReportText, SocketReportTitle, MB_OK);
        if (!Closing)
            ShowMessage("Error No " + IntToStr(NMHTTP1->LastErrorNo()));
        PollBusy = false;
    }
}

void TVocello::Button1Click(TObject*) {
    // Set ahead of the busy test, so a click during a send shows that it has to wait; the running
    // send then overwrites it with its outcome.
    SetCaption(" Wait for Sending... ");
    if (SendBusy)
        return;
    try {
        SetCaption(" Sending... ");
        SendBusy = true;
        const AnsiString address = protocol::BuildSendRequest(
            ServerBase, "push.php", {{"da", OwnName}, {"per", PeerName}, {"mess", Edit1->Text()}});
        NMHTTP2->Get(address);
    } catch (const ESockError&) {
        if (!Closing)
            Application->MessageBox(SocketReportText, SocketReportTitle, MB_OK);
        if (!Closing)
            ShowMessage("Error No " + IntToStr(NMHTTP2->LastErrorNo()));
        NMHTTP2->Abort();
        SendBusy = false;
        SetCaption(" Failed ");
        return;
    }
    // Get does not raise for an HTTP error status, so a refusal has to be detected here.
    if (NMHTTP2->StatusCode > 399) {
        // The server refused the line: keep it in the input line for another try.
        SendBusy = false;
        SetCaption(" Failed ");
        return;
    }
    SetCaption(" OK ");
    Edit1->SetText("");
    SendBusy = false;
}

void TVocello::Edit1KeyPress(TObject*, char& Key) {
    // 13 is the Enter key, which sends just as the button does.
    if (Key == 13)
        Button1Click(Edit1);
}

void TVocello::NMHTTP1Connect(TObject*) {
    PollBusy = true;
}
// Fires inside Get, before it returns. A request that never connected brings no such event, so the
// catch block in Timer1Timer clears the flag itself.
void TVocello::NMHTTP1Disconnect(TObject*) {
    PollBusy = false;
}
void TVocello::NMHTTP2Connect(TObject*) {
    SendBusy = true;
}
void TVocello::NMHTTP2Disconnect(TObject*) {
    SendBusy = false;
}

// ---- Rendering, picture buttons, scrolling and copying ----------------------------------

void RenderLine(const AnsiString& line) {
    TRichViewSink sink(Vocello->RichView1, Vocello->ImageList1);
    pop::RenderLineTo(line, sink);
}

void TVocello::AppendPictureCode(char selector) {
    // The style code closes the text typed so far, since a run is shown only when a code follows
    // it. "ciao" and selector '3' give "ciao§0£3", rendered as "ciao " in style 0, a lone space,
    // then picture 2.
    Edit1->SetText(Edit1->Text() + pop::StyleCode + '0' + pop::PictureCode + selector);
}

void TVocello::Image1Click(TObject*) {
    AppendPictureCode('1');
}
void TVocello::Image2Click(TObject*) {
    AppendPictureCode('2');
}
void TVocello::Image3Click(TObject*) {
    AppendPictureCode('3');
}
void TVocello::Image4Click(TObject*) {
    AppendPictureCode('4');
}
void TVocello::Image5Click(TObject*) {
    AppendPictureCode('5');
}
void TVocello::Image6Click(TObject*) {
    AppendPictureCode('6');
}
void TVocello::Image7Click(TObject*) {
    AppendPictureCode('7');
}
void TVocello::Image8Click(TObject*) {
    AppendPictureCode('8');
}
void TVocello::Image9Click(TObject*) {
    AppendPictureCode('9');
}
void TVocello::Image10Click(TObject*) {
    // The tenth button uses '0', as a selector is a single character; PictureForSelector maps it
    // to image 8.
    AppendPictureCode('0');
}

void TVocello::Timer3Timer(TObject*) {
    const int pos = RichView1->VScrollPos();
    const int max = RichView1->VScrollMax();
    // Skips the scroll when already at the end. A view the user has scrolled up returns to the end
    // at the next tick, and the focus goes back to the input line.
    if (pos != max)
        RichView1->ScrollTo(max);
    Edit1->SetFocus();
}

void TVocello::SpeedButton1Click(TObject*) {
    RichView1->CopyText();
}
