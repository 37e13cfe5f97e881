// The script operators that compute without touching the system, by family:
// stack, control, arithmetic with comparison and logic, strings, and console
// and message output with time.
#pragma once

#include <ctime>
#include <string>

namespace ryq {

class Interpreter;

void AddStackOperators(Interpreter& interpreter);
void AddControlOperators(Interpreter& interpreter);
void AddArithmeticOperators(Interpreter& interpreter);
void AddStringOperators(Interpreter& interpreter);
void AddOutputOperators(Interpreter& interpreter);

// Every family above.
void AddComputingOperators(Interpreter& interpreter);

// A time as the C library's ctime writes it, in local time, ending in a line feed.
std::string CTimeText(std::time_t when);

}  // namespace ryq
