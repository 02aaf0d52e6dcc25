#pragma once
// The conversation window: one form, its components from the form resource, its handlers,
// and the conversation state as globals of this unit.
#include "net/NMHTTP.h"
#include "pop/pop_Render.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Graphics.h"
#include "ui/Timer.h"
#include "view/RichView.h"

#include <cstdint>
#include <vector>

class TVocello : public TForm {
  public:
    explicit TVocello(TComponent* AOwner);
    ~TVocello() override;

    // Components, in the order the form declares them.
    TEdit* Edit1 = nullptr;
    TButton* Button1 = nullptr;
    TNMHTTP* NMHTTP1 = nullptr;
    TTimer* Timer1 = nullptr;
    TRVStyle* RVStyle1 = nullptr;
    TRichView* RichView1 = nullptr;
    TImage* Image1 = nullptr;
    TImage* Image2 = nullptr;
    TImage* Image3 = nullptr;
    TImage* Image4 = nullptr;
    TImage* Image5 = nullptr;
    TImageList* ImageList1 = nullptr;
    TImage* Image6 = nullptr;
    TImage* Image7 = nullptr;
    TImage* Image8 = nullptr;
    TImage* Image9 = nullptr;
    TImage* Image10 = nullptr;
    TImage* Image11 = nullptr;
    TTimer* Timer2 = nullptr;
    TEdit* Edit3 = nullptr;
    TTimer* Timer3 = nullptr;
    TNMHTTP* NMHTTP2 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;

    // Window and banner.
    void FormCreate(TObject* Sender);
    void Timer2Timer(TObject* Sender);
    void Image11Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

    // Polling and sending.
    void Timer1Timer(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Edit1KeyPress(TObject* Sender, char& Key);
    void NMHTTP1Connect(TObject* Sender);
    void NMHTTP1Disconnect(TObject* Sender);
    void NMHTTP2Connect(TObject* Sender);
    void NMHTTP2Disconnect(TObject* Sender);

    // Picture buttons, scrolling and copying.
    void Image1Click(TObject* Sender);
    void Image2Click(TObject* Sender);
    void Image3Click(TObject* Sender);
    void Image4Click(TObject* Sender);
    void Image5Click(TObject* Sender);
    void Image6Click(TObject* Sender);
    void Image7Click(TObject* Sender);
    void Image8Click(TObject* Sender);
    void Image9Click(TObject* Sender);
    void Image10Click(TObject* Sender);
    void Timer3Timer(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);

  private:
    void AppendPictureCode(char selector);
};

// The conversation state, one set per process.
extern AnsiString OwnName;
extern AnsiString PeerName;
extern std::int32_t SerialCursor;
extern bool PollBusy; // the busy flag of NMHTTP1
extern bool SendBusy; // the busy flag of NMHTTP2
extern bool Closing;
extern AnsiString ServerBase;
extern int BannerFrame;
extern std::vector<AnsiString> FieldList;
extern TVocello* Vocello;

// Reports that repeat at every tick keep at most one box of their kind open.
extern bool BannerReportOpen;
extern bool SerialReportOpen;

// Registers the form resource and the pictures (the program icon among them).
void InitPopResources();
// What the program does before its loop: the components, the application, its icon and the
// one form. The command line is set first.
void InitPopApplication();

// The fields of a reply into FieldList.
void SplitReply(const AnsiString& reply);
// Appends one received line to the view of the one form.
void RenderLine(const AnsiString& line);

// The sink that puts the rendered items into a view.
class TRichViewSink : public pop::TLineSink {
  public:
    TRichViewSink(TRichView* view, TImageList* images) : view_(view), images_(images) {}
    void AddTextNL(const pop::Bytes& text, int styleNo) override {
        view_->AddTextNL(text, styleNo);
    }
    void AddText(const pop::Bytes& text, int styleNo) override { view_->AddText(text, styleNo); }
    void AddPicture(int imageIndex) override { view_->AddBulletEx(imageIndex, images_, false); }
    void Format() override { view_->Format(); }
    void Paint() override { view_->Paint(); }

  private:
    TRichView* view_;
    TImageList* images_;
};
