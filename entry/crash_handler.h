#pragma once
// Last-resort crash reporting. install_crash_handler() is called once, early in start-up,
// from the main thread. After that a fatal signal on any thread (SIGSEGV, SIGFPE, SIGILL,
// SIGBUS, SIGTRAP, SIGABRT, which is also where an uncaught C++ exception ends up) writes
// "stack_trace_<time stamp>.log" into the "Orv Crash" folder on the desktop using only
// async-signal-safe calls and no allocation; threads crashing at the same time append their
// reports to that file one after the other. Then, with a running GUI, the crash dialog is
// shown by the GUI thread (a worker's crash asks it to, and waits a bounded time for it to
// come up), and the process ends with _exit(1).
#include <cstdint>
#include <ctime>
#include <string>

// Installs the handlers and gives the calling thread an alternate signal stack, so that its
// stack overflow is reported too; every thread the program starts gets one of its own as it
// starts (pthread_create is wrapped for that). Prepares everything the handler needs: report
// folder, version texts, dialog texts, the local time offset (and its next daylight-saving
// change). Calling it again refreshes them.
void install_crash_handler();

// Exception codes the report names (the numbering users and the developer already know).
namespace Crash_Codes {
inline constexpr uint32_t datatype_misalignment = 0x80000002u;
inline constexpr uint32_t breakpoint = 0x80000003u;
inline constexpr uint32_t single_step = 0x80000004u;
inline constexpr uint32_t access_violation = 0xC0000005u;
inline constexpr uint32_t in_page_error = 0xC0000006u;
inline constexpr uint32_t illegal_instruction = 0xC000001Du;
inline constexpr uint32_t noncontinuable = 0xC0000025u;
inline constexpr uint32_t invalid_disposition = 0xC0000026u;
inline constexpr uint32_t array_bounds_exceeded = 0xC000008Cu;
inline constexpr uint32_t float_denormal_operand = 0xC000008Du;
inline constexpr uint32_t float_divide_by_zero = 0xC000008Eu;
inline constexpr uint32_t float_inexact = 0xC000008Fu;
inline constexpr uint32_t float_invalid = 0xC0000090u;
inline constexpr uint32_t float_overflow = 0xC0000091u;
inline constexpr uint32_t float_stack_check = 0xC0000092u;
inline constexpr uint32_t float_underflow = 0xC0000093u;
inline constexpr uint32_t int_divide_by_zero = 0xC0000094u;
inline constexpr uint32_t int_overflow = 0xC0000095u;
inline constexpr uint32_t privileged_instruction = 0xC0000096u;
inline constexpr uint32_t stack_overflow = 0xC00000FDu;
inline constexpr uint32_t cpp_exception = 0xE06D7363u;   // abort / uncaught C++ exception
} // namespace Crash_Codes

// Maps a fatal signal to an exception code. A segmentation fault within 64 KiB of the
// interrupted stack pointer counts as a stack overflow. Async-signal-safe.
uint32_t exception_code_for_signal(int signo, int si_code, uintptr_t fault_address,
                                   uintptr_t stack_pointer);

// "Access Violation", "Integer Divide by Zero", ..., "Unknown Exception". Async-signal-safe.
const char* exception_code_name(uint32_t code);

// "%Y-%m-%dT%H-%M-%S" of a UTC time moved by a fixed offset (seconds east of UTC), written
// without the C library's time-zone functions so the signal handler can use it.
std::string crash_time_stamp(std::time_t utc, long utc_offset_seconds);

// The stack trace block of the report for the calling thread (at most 100 frames).
std::string capture_stack_trace();

// Folder the reports go into: "<XDG desktop>/Orv Crash", or "$HOME/Orv Crash" when there is
// no desktop folder; empty when not even $HOME is known.
std::string crash_report_folder();

// The complete report text (without the final newline the file adds).
std::string build_crash_report(const std::string& exception_name, const std::string& time_stamp,
                               const std::string& stack_trace);
