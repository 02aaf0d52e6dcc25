#pragma once
// A tray icon's events written as text, one line per event in the order they fire: the unit
// tests keep the lines, the end-to-end helper prints them.
#include "vocello/TrayIcon.h"

#include <functional>
#include <string>

inline std::string ShiftText(const TShiftState& s) {
    static const char* const names[] = {"Shift", "Alt", "Ctrl", "Left", "Right", "Middle"};
    std::string out = "{";
    for (TShiftKey k : s) {
        if (out.size() > 1)
            out += ",";
        out += names[int(k)];
    }
    return out + "}";
}

inline std::string ButtonText(TMouseButton b) {
    return b == TMouseButton::mbLeft ? "L" : b == TMouseButton::mbRight ? "R" : "M";
}

// Assigns all seven events of the icon; each hands its line to `sink`.
inline void AttachEventText(TTrayIcon& tray, std::function<void(std::string)> sink) {
    auto sender = [&tray](TObject* s) { return std::string(s == &tray ? "" : " (wrong sender)"); };
    auto at = [](int x, int y) { return " " + std::to_string(x) + "," + std::to_string(y); };
    tray.OnClick = [sink, sender](TObject* s) { sink("click" + sender(s)); };
    tray.OnDblClick = [sink, sender](TObject* s) { sink("dbl" + sender(s)); };
    tray.OnMinimize = [sink, sender](TObject* s) { sink("min" + sender(s)); };
    tray.OnRestore = [sink, sender](TObject* s) { sink("restore" + sender(s)); };
    tray.OnMouseMove = [sink, sender, at](TObject* s, TShiftState sh, int x, int y) {
        sink("move " + ShiftText(sh) + at(x, y) + sender(s));
    };
    tray.OnMouseDown = [sink, sender, at](TObject* s, TMouseButton b, TShiftState sh, int x,
                                          int y) {
        sink("down " + ButtonText(b) + " " + ShiftText(sh) + at(x, y) + sender(s));
    };
    tray.OnMouseUp = [sink, sender, at](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        sink("up " + ButtonText(b) + " " + ShiftText(sh) + at(x, y) + sender(s));
    };
}
