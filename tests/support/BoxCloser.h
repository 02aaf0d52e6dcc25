#pragma once
// BoxCloser: records every message box the ui layer opens (title and text) and closes it, so a
// test can drive handlers that report through boxes without a person clicking OK.
//
//   BoxCloser boxes;                            // closes each box as soon as its loop runs
//   BoxCloser boxes(BoxCloser::AfterMs(50));    // closes each box 50 ms after it opened;
//                                               //   timers and sockets run meanwhile
//   BoxCloser boxes(BoxCloser::LeaveOpen());    // leaves them open; CloseTop() closes one
//   boxes.SetPolicy(BoxCloser::AfterMs(250));   // for the boxes that open from now on
//   boxes.WhileOpen([&] { ... });               // a step run inside each box's loop while the
//                                               //   box is up; it is closed once the step returns
//
//   boxes.Count(), boxes[0].title, boxes[0].text, boxes.Texts(), boxes.Clear()
//
// Only one BoxCloser may live at a time (it owns the layer's box observer); its destructor
// removes the observer. Boxes are found through QApplication's top-level widgets.
#include "ui/Text.h"

#include <QObject>
#include <functional>
#include <ostream>
#include <vector>

class BoxCloser {
  public:
    struct Policy {
        int delayMs; // -1: leave open
    };
    static Policy Immediately() { return {0}; }
    static Policy AfterMs(int ms) { return {ms}; }
    static Policy LeaveOpen() { return {-1}; }

    struct Box {
        AnsiString title;
        AnsiString text;
        bool operator==(const Box&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Box& b) {
            return os << "[" << b.title << "] " << b.text;
        }
    };

    explicit BoxCloser(Policy policy = Immediately());
    ~BoxCloser();
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;

    int Count() const { return int(boxes_.size()); }
    const Box& operator[](int i) const { return boxes_.at(size_t(i)); }
    const std::vector<Box>& Boxes() const { return boxes_; }
    std::vector<AnsiString> Texts() const;
    void Clear() { boxes_.clear(); }
    void SetPolicy(Policy policy) { policy_ = policy; }

    // Runs `step` inside the loop of every box that opens from now on, before that box is
    // closed as the policy says: a test can look at, or act on, the program while a report is
    // up. Boxes the step itself opens are closed without it. nullptr stops it.
    void WhileOpen(std::function<void()> step) { whileOpen_ = std::move(step); }

    // Closes the box on top (the active modal one); false when no box is open.
    static bool CloseTop();
    // How many of the layer's boxes are shown right now.
    static int OpenCount();

  private:
    static void Close(const QString& title, const QString& text, int delayMs);

    QObject context_; // the steps' timers end with this object
    Policy policy_;
    std::vector<Box> boxes_;
    std::function<void()> whileOpen_;
    bool inStep_ = false;
};
