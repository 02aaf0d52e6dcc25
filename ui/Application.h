#pragma once
#include "Core.h"
#include "Graphics.h"

#include <exception>
#include <functional>
#include <vector>

class TForm;
class QApplication;

// The application object: one per program, reached through the global Application.
class TApplication : public TComponent {
  public:
    // argc/argv go to ParamStr whole and unchanged; Qt sees the program name alone, so no
    // argument is ever taken (and removed) as one of its options. quitOnLastWindowClosed is
    // switched off, so closing a box with no window shown never ends the program.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();
    // Creates a form; the first one created is the main form. An exception while the main
    // form is created shows its message and ends the process with exit code 1.
    template <class T> void CreateForm(T*& ref) {
        CreateFormImpl([&ref, this]() -> TForm* {
            ref = new T(this);
            return ref;
        });
    }
    // Shows the main form and runs the message loop until Terminate; returns the exit code.
    int Run();
    // Ends the program's waiting: every nested wait (a request, a box, ProcessMessagesWhile)
    // ends at once, so control goes back to the main loop, which then ends. From here on no
    // box is shown, the default exception handler stays silent and a request raises at once.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Lets a test run the loop again after an earlier Run has ended.
    void ResetTerminated() { terminated_ = false; }
    // One pass over the waiting messages; returns at once when none waits. No sleep.
    void ProcessMessages();
    // Passes while `busy` stays set, at most maxPasses: a handler that finds its component still
    // busy lets the running request finish first; the caller checks the flag after. No pass
    // once the application is terminated.
    void ProcessMessagesWhile(const bool& busy, int maxPasses);

    // A nested loop that runs while a handler waits (a request, a modal box) registers how to
    // end it for as long as it runs; Terminate calls every `stop`, innermost first.
    class TNestedWait {
      public:
        explicit TNestedWait(std::function<void()> stop);
        ~TNestedWait();
        TNestedWait(const TNestedWait&) = delete;
        TNestedWait& operator=(const TNestedWait&) = delete;

      private:
        friend class TApplication;
        std::function<void()> stop_;
    };

    // Default: the program file's name without its folder, cut at its first dot, every letter
    // after the first in lower case and the first as it stands ("VOCELLO.EXE" gives "Vocello",
    // "vocello" stays "vocello").
    AnsiString Title;
    TIcon Icon;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TForm* MainForm() const { return mainForm_; }

    // The default exception handler: a box with the message, titled with Title; goes on.
    void HandleException(const std::exception& e);
    // Modal box with one OK button; timers, sockets and clicks go on while it is open. Returns
    // 1 once it is closed; 0 without showing anything once the application is terminated.
    int MessageBox(const AnsiString& text, const AnsiString& caption, int flags = 0);

    // Called by forms when the application is minimized or restored.
    void NotifyMinimize();
    void NotifyRestore();
    // Called by a form's destructor so that the application never points at a freed form.
    void ForgetForm(TForm* form);

  private:
    void CreateFormImpl(const std::function<TForm*()>& make);
    int qtArgc_ = 0; // Qt keeps references to both for the life of its application object
    char* qtArgv_[2] = {nullptr, nullptr};
    QApplication* qapp_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::vector<TNestedWait*> waits_; // outermost first
};

extern TApplication* Application;

// A modal message with a text alone (titled with the application title).
void ShowMessage(const AnsiString& text);

// Title rule, exposed for tests.
AnsiString DefaultTitleFor(const AnsiString& programPath);

// Hook for tests: every modal box the layer opens is announced here before it runs its loop.
using TMessageBoxObserver = std::function<void(const AnsiString& title, const AnsiString& text)>;
void SetMessageBoxObserver(TMessageBoxObserver observer);
