#pragma once
// Runs the event loop until a condition holds, or gives up after limitMs (a safety bound
// against a hanging test, not a timing assertion). Returns whether the condition holds.
#include <functional>

bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000);
// Runs the event loop for about ms milliseconds.
void PumpFor(int ms);
