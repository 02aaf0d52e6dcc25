#pragma once
// The main client's form: login and presence, the user list and calls, the command poll that
// opens conversation windows, the banner and the notification-area menu.
#include "net/NMHTTP.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/Timer.h"
#include "vocello/ClientLogic.h"

#include <cstdint>
#include <vector>

class TForm1 : public TForm {
  public:
    explicit TForm1(TComponent* AOwner);

    TImage* Image1 = nullptr; // banner
    TImage* Image2 = nullptr; // status picture
    TImage* Image3 = nullptr; // logo
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TListBox* ListBox1 = nullptr;
    TButton* Button1 = nullptr; // Login
    TButton* Button2 = nullptr; // Logout
    TButton* Button3 = nullptr; // Sala Globale
    TEdit* Edit1 = nullptr;     // user name
    TEdit* Edit2 = nullptr;     // password
    TTimer* Timer1 = nullptr;   // user list
    TTimer* Timer2 = nullptr;   // banner
    TTimer* Timer3 = nullptr;   // presence refresh
    TTimer* Timer4 = nullptr;   // command poll
    TNMHTTP* NMHTTP1 = nullptr; // login, logout, calls, command poll
    TNMHTTP* NMHTTP2 = nullptr; // user list
    TNMHTTP* NMHTTP3 = nullptr; // presence refresh
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* Nascondi1 = nullptr;
    TMenuItem* Mostra1 = nullptr;
    TMenuItem* Chiudi1 = nullptr;

    // The command field list of the last command poll that got a reply.
    std::vector<AnsiString> CommandFields;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Timer2Timer(TObject* Sender);
    void Image1Click(TObject* Sender);
    void Image3Click(TObject* Sender);
    void Nascondi1Click(TObject* Sender);
    void Mostra1Click(TObject* Sender);
    void Chiudi1Click(TObject* Sender);
    void NMHTTP1Connect(TObject* Sender);
    void NMHTTP1Disconnect(TObject* Sender);
    void NMHTTP2Connect(TObject* Sender);
    void NMHTTP2Disconnect(TObject* Sender);
    void NMHTTP3Connect(TObject* Sender);
    void NMHTTP3Disconnect(TObject* Sender);

    void Button1Click(TObject* Sender); // login
    void Button2Click(TObject* Sender); // logout
    void Timer3Timer(TObject* Sender);  // presence refresh

    void Timer1Timer(TObject* Sender); // user list
    void FillUserList(const AnsiString& reply);
    void ListBox1DblClick(TObject* Sender); // call

    void Timer4Timer(TObject* Sender); // command poll
    void FillCommandList(const AnsiString& reply);
    void Button3Click(TObject* Sender); // Sala Globale

  private:
    // Runs the steps a login reply calls for; `name` is the user name the request carried.
    void ApplyLoginReply(vocello::LoginRequest request, const AnsiString& body,
                         const AnsiString& name);
    void SocketFailureReport(const AnsiString& text);
    void SendOpeningCommand(const AnsiString& addressee, const AnsiString& other);
};

extern TForm1* Form1;

// The main client state: one set per process, never stored.
extern AnsiString ServerBaseAddress;
extern AnsiString OwnName;
extern std::int32_t SerialCursor;
extern bool LoggedIn;
extern bool ClosingFlag;
extern bool NMHTTP1Busy;
extern bool NMHTTP2Busy;
extern bool NMHTTP3Busy;
extern std::uint8_t BannerFrameCounter;

// The most fields the user list and the command field list take from one reply; the rest are
// dropped. No real list comes near it, and it bounds what a hostile reply can cost.
constexpr std::size_t kMaxReplyFields = 10000;

// Passes of the wait loop before a waiting handler gives up.
constexpr int kWaitLoopPasses = 10000;

// Makes the component kinds of the form resource known (HTTP components, notification icon).
void RegisterVocelloComponents();

// Starts a conversation window: `pop` with the two names as its two arguments.
void LaunchConversation(const AnsiString& ownName, const AnsiString& peerName);
// One window per peer, in order. A name that cannot be passed starts no window and is raised
// once the others have started (the first such refusal).
void LaunchConversations(const AnsiString& ownName, const std::vector<AnsiString>& peerNames);
