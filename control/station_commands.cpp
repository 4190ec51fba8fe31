// The main window's commands without a control: short camera-module sequences.
#include "control/station_commands.h"

#include "control/command_codes.h"

namespace korvane::control {

namespace {
constexpr std::uint32_t kWhiteBalanceSettleMs = 250;  // automatic balance finds the gains
constexpr std::uint32_t kWhiteBalanceHoldMs = 20;
}  // namespace

// The order matters: the hold command freezes the gains automatic balance has reached by then, so
// without the first wait it would keep the old or half-settled ones. The two waits block the
// caller for 270 ms in all.
void StationCommands::WhiteBalanceOnce() {
    channel_.send(cmd::kAutoWhiteOn);
    channel_.wait(kWhiteBalanceSettleMs);
    channel_.send(cmd::kHoldWhiteBalance);
    channel_.wait(kWhiteBalanceHoldMs);
}

void StationCommands::Command8() {
    channel_.send(cmd::kCommand8);
}

void StationCommands::ReadParameterA() {
    channel_.readA();
}

void StationCommands::AutoFocusOn() {
    channel_.send(cmd::kAutoFocusOn);
}

void StationCommands::AutoFocusOff() {
    channel_.send(cmd::kAutoFocusOff);
}

void StationCommands::FlashOn() {
    channel_.send(cmd::kFlashOn);
}

void StationCommands::FlashOff() {
    channel_.send(cmd::kFlashOff);
}

void StationCommands::ReadyQuery() {
    channel_.send(cmd::kReadyQuery);
}

// Writes no parameter itself, so the gain that is set is whatever parameter A holds at the call.
void StationCommands::SetRedGain() {
    channel_.send(cmd::kSetRedGain);
}

void StationCommands::ReadRedGain() {
    // The request must go before the read, since readA fetches what parameter A holds at that
    // moment.
    channel_.send(cmd::kReadRedGain);
    channel_.readA();
}

}  // namespace korvane::control
