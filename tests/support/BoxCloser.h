#pragma once
// BoxCloser: records every message box the ui layer opens (title and text) and closes it, so a
// test can drive handlers that report through boxes without a person clicking OK.
//
//   BoxCloser boxes;                            // closes each box as soon as its loop runs
//   BoxCloser boxes(BoxCloser::AfterMs(50));    // closes each box 50 ms after it opened;
//                                               //   timers and sockets run meanwhile
//   BoxCloser boxes(BoxCloser::LeaveOpen());    // leaves them open; CloseTop() closes one
//
//   boxes.Count(), boxes[0].title, boxes[0].text, boxes.Texts(), boxes.Clear()
//
// Only one BoxCloser may live at a time (it owns the layer's box observer); its destructor
// removes the observer. Boxes are found through QApplication's top-level widgets.
#include "ui/Text.h"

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

    // Closes the box on top (the active modal one); false when no box is open.
    static bool CloseTop();
    // How many of the layer's boxes are shown right now.
    static int OpenCount();

  private:
    Policy policy_;
    std::vector<Box> boxes_;
};
