#include "entry/crash_handler.h"
#include "entry/crash_dialog.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "app/settings_files.h"

namespace {

// Everything the signal handler touches is prepared by install_crash_handler() and lives in
// static storage: the handler itself never allocates, never locks and never calls into the
// C library's time-zone or stdio code.
constexpr size_t text_capacity = 64 * 1024;
constexpr int max_frames = 100;
constexpr size_t alt_stack_size = 1024 * 1024;   // big enough for the dialog, which runs on it
// Other threads only write their report on theirs (the dialog runs on the GUI thread).
constexpr size_t thread_alt_stack_size = 128 * 1024;
// How long a crashing worker waits for the GUI thread to bring up the dialog, and how long
// the GUI thread may take to build it, before the process ends without one.
constexpr int dialog_start_limit_s = 10;
// How long a crashing thread waits for another one to finish writing its report.
constexpr int report_wait_limit_ms = 10000;
constexpr int crash_grace_ms = 100;

char g_folder[4096];
char g_software_version[128];
char g_cpu_architecture[128];
long g_utc_offset = 0;
// The next change of the local offset (daylight saving) after install, so a session that
// runs across it still stamps its report in local time. 0: none within a year.
std::time_t g_offset_change_at = 0;
long g_offset_after_change = 0;
void* g_alt_stack = nullptr;

char g_trace[text_capacity];
char g_report[text_capacity];   // the first crash's report: the one the dialog shows
// Reports of threads crashing after the first (one at a time, under the report lock).
char g_later_trace[text_capacity];
char g_later_report[text_capacity];
char g_path[4096 + 64];
char g_stamp[32];
// The dialog's message texts, made at install time: nothing in the handler allocates (a
// crash inside malloc holds its lock, and the next allocation would wait for ever).
char g_message_written[1024];
char g_message_unwritten[1024];
const char* g_exception_name = "";
bool g_report_written = false;

pid_t g_gui_thread = 0;   // the thread that installed the handler (the GUI thread)
int g_dialog_signal = 0;  // sent by a crashing worker to the GUI thread to show the dialog
std::atomic<pid_t> g_report_writer{0};   // thread now writing its report
std::atomic<int> g_crashing{0};          // threads that entered the crash handler
std::atomic<int> g_reports{0};           // reports written by this process
// 0 no dialog, 1 asked of the GUI thread, 2 up and waiting for the user, 3 closed.
std::atomic<int> g_dialog_state{0};
// Set while this thread runs the crash handler or the dialog for one: a fault in there ends
// the process at once.
__attribute__((tls_model("initial-exec"))) thread_local bool t_in_handler = false;

// A bounded, allocation-free string builder over a caller's buffer.
class Text_Buffer {
public:
    Text_Buffer(char* buffer, size_t capacity) : data_(buffer), capacity_(capacity) { data_[0] = 0; }
    Text_Buffer& add(const char* text)
    {
        while (*text && length_ + 1 < capacity_) data_[length_++] = *text++;
        data_[length_] = 0;
        return *this;
    }
    Text_Buffer& add_decimal(unsigned long long value, int min_digits = 1)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 || n < min_digits);
        while (n > 0 && length_ + 1 < capacity_) data_[length_++] = digits[--n];
        data_[length_] = 0;
        return *this;
    }
    Text_Buffer& add_hex(uintptr_t value)
    {
        char digits[2 * sizeof(uintptr_t)];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (n > 0 && length_ + 1 < capacity_) data_[length_++] = digits[--n];
        data_[length_] = 0;
        return *this;
    }
    size_t length() const { return length_; }
    const char* c_str() const { return data_; }

private:
    char* data_;
    size_t capacity_;
    size_t length_ = 0;
};

void copy_text(char* target, size_t capacity, const std::string& text)
{
    const size_t n = std::min(capacity - 1, text.size());
    std::memcpy(target, text.data(), n);
    target[n] = 0;
}

const char* base_name(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Howard Hinnant's days-to-civil conversion: pure arithmetic, safe in a signal handler.
void civil_from_days(long long days, int& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = int(y + (month <= 2));
}

void format_time_stamp(std::time_t utc, long offset, char* out, size_t capacity)
{
    const long long local = (long long)utc + offset;
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    Text_Buffer t(out, capacity);
    t.add_decimal((unsigned long long)year, 4).add("-").add_decimal(month, 2).add("-").add_decimal(day, 2);
    t.add("T").add_decimal((unsigned long long)(seconds / 3600), 2).add("-");
    t.add_decimal((unsigned long long)(seconds % 3600 / 60), 2).add("-").add_decimal((unsigned long long)(seconds % 60), 2);
}

void write_stack_trace(char* out, size_t capacity)
{
    void* frames[max_frames];
    const int count = backtrace(frames, max_frames);
    Text_Buffer t(out, capacity);
    if (count <= 0) {
        t.add("No stack trace available");
        return;
    }
    t.add("================ Starting Stack Trace\n\n");
    for (int n = 0; n < count; ++n) {
        const uintptr_t ip = reinterpret_cast<uintptr_t>(frames[n]);
        Dl_info info{};
        t.add("Frame ").add_decimal((unsigned long long)n).add(": [");
        if (dladdr(frames[n], &info) != 0 && info.dli_fbase != nullptr) {
            const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
            const char* module = info.dli_fname && *info.dli_fname ? base_name(info.dli_fname) : "Unknown";
            t.add("Module: ").add(module).add(", Base: 0x").add_hex(base).add(", IP: 0x").add_hex(ip);
            t.add(", Offset: 0x").add_hex(ip - base).add("]\n");
        } else {
            t.add("IP: 0x").add_hex(ip).add(", Base Address: Unknown, Module: Unknown]\n");
        }
    }
    t.add("\n================ End Stack Trace\n");
}

void write_report(const char* name, const char* stamp, const char* trace, char* out, size_t capacity)
{
    Text_Buffer t(out, capacity);
    t.add("Exception: ").add(name).add("\n\n");
    t.add("Time Stamp: ").add(stamp).add("\n");
    t.add("Operating system: ").add(crash_platform_name).add("\n");
    t.add("Software version: ").add(g_software_version).add("\n");
    t.add("CPU microarchitecture: ").add(g_cpu_architecture).add("\n");
    t.add("\n").add(trace);
}

void write_all(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

uintptr_t interrupted_stack_pointer(void* context)
{
    if (context == nullptr) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

std::string support_contact()
{
    return "Orvantel Zivizuv support (support@orvantel-zivizuv.org)";
}

pid_t current_thread_id()
{
    return pid_t(::syscall(SYS_gettid));
}

void sleep_ms(long ms)
{
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}

[[noreturn]] void wait_for_the_end()
{
    // Another thread ends the process (after its dialog); this one only waits.
    for (;;) pause();
}

// Before the process ends: the threads that crashed at the same time finish their reports
// (a brief grace for those whose fault is just being delivered).
[[noreturn]] void end_process()
{
    sleep_ms(crash_grace_ms);
    for (int waited = 0; g_reports.load() < g_crashing.load() && waited < report_wait_limit_ms; ++waited)
        sleep_ms(1);
    _exit(1);
}

void end_on_alarm(int)
{
    _exit(1);
}

void dialog_is_up()
{
    alarm(0);
    g_dialog_state.store(2);
}

// Runs on the GUI thread. The dialog itself needs the heap and the toolkit: should either be
// stuck (the crash came from inside malloc), the alarm ends the process.
void show_dialog_now()
{
    struct sigaction action {};
    action.sa_handler = end_on_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(dialog_start_limit_s);
    show_crash_dialog("Orvantel Zivizuv Crash Report", g_report_written ? g_path : "",
                      g_report_written ? g_message_written : g_message_unwritten, g_software_version,
                      g_cpu_architecture, g_stamp, g_exception_name, g_report, dialog_is_up);
    g_dialog_state.store(3);
}

// The GUI thread's side of a worker's crash: the worker asked for the dialog.
void dialog_request_handler(int)
{
    if (t_in_handler || g_dialog_state.load() != 1) return;
    t_in_handler = true;
    show_dialog_now();
    end_process();
}

// Writes this thread's report: the first crash of the process names the file, every later
// one (another thread crashing at the same time) is appended to it.
void write_this_report(int signo, siginfo_t* info, void* context)
{
    const uint32_t code = exception_code_for_signal(
        signo, info ? info->si_code : 0, info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0,
        interrupted_stack_pointer(context));
    const char* name = exception_code_name(code);
    const bool first = g_reports.load() == 0;
    char* trace = first ? g_trace : g_later_trace;
    char* report = first ? g_report : g_later_report;
    write_stack_trace(trace, text_capacity);
    const std::time_t now = std::time(nullptr);
    const long offset = (g_offset_change_at != 0 && now >= g_offset_change_at) ? g_offset_after_change : g_utc_offset;
    char stamp[sizeof g_stamp];
    format_time_stamp(now, offset, stamp, sizeof stamp);
    write_report(name, stamp, trace, report, text_capacity);

    bool written = false;
    if (g_folder[0] != 0) {
        if (first) {
            ::mkdir(g_folder, 0755);   // an existing folder is fine, other errors show in open()
            Text_Buffer path(g_path, sizeof g_path);
            path.add(g_folder).add("/stack_trace_").add(stamp).add(".log");
        }
        const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            write_all(fd, report, std::strlen(report));
            write_all(fd, "\n", 1);
            ::close(fd);
            written = true;
        }
    }
    // The console gets the report too: on Linux that is often where the user looks first.
    write_all(STDERR_FILENO, report, std::strlen(report));
    write_all(STDERR_FILENO, "\n", 1);
    if (first) {
        std::memcpy(g_stamp, stamp, sizeof g_stamp);
        g_exception_name = name;
        g_report_written = written;
    }
    g_reports.fetch_add(1);
}

void crash_signal_handler(int signo, siginfo_t* info, void* context)
{
    // A fault while reporting ends at once.
    if (t_in_handler) _exit(1);
    t_in_handler = true;
    g_crashing.fetch_add(1);

    // Threads that crash together report one after the other; the first one's report names
    // the file and shows the dialog, the others append theirs and wait for the end.
    const pid_t self = current_thread_id();
    pid_t idle = 0;
    for (int waited = 0; !g_report_writer.compare_exchange_strong(idle, self); idle = 0) {
        if (waited >= report_wait_limit_ms) break;   // the writer is stuck: report regardless
        sleep_ms(1);
        ++waited;
    }
    const bool first = g_reports.load() == 0;
    write_this_report(signo, info, context);
    pid_t owner = self;
    g_report_writer.compare_exchange_strong(owner, 0);
    if (!first) wait_for_the_end();

    // The report is safe on disk; what follows is allowed to fail.
    if (crash_gui_running()) {
        if (self == g_gui_thread) {
            show_dialog_now();
        } else if (g_gui_thread != 0 && g_dialog_signal != 0) {
            // Only the GUI thread may show a window: ask it, and wait for the user to close the
            // dialog, or give up if the GUI thread does not take it up in time.
            g_dialog_state.store(1);
            syscall(SYS_tgkill, getpid(), g_gui_thread, g_dialog_signal);
            for (long waited = 0; g_dialog_state.load() != 3; waited += 10) {
                if (g_dialog_state.load() == 1 && waited >= dialog_start_limit_s * 1000L) break;
                sleep_ms(10);
            }
        }
    }
    end_process();
}

// Every thread the program starts (std::thread, the toolkit's and the libraries' threads)
// gets an alternate signal stack of its own, so that a stack overflow there is reported too.
// A thread that has one already (a sanitizer's) keeps it.
class Thread_Signal_Stack {
public:
    Thread_Signal_Stack()
    {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
        void* memory = mmap(nullptr, thread_alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        stack_t ss{};
        ss.ss_sp = memory;
        ss.ss_size = thread_alt_stack_size;
        if (sigaltstack(&ss, nullptr) == 0) memory_ = memory;
        else munmap(memory, thread_alt_stack_size);
    }
    ~Thread_Signal_Stack()
    {
        if (memory_ == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, thread_alt_stack_size);
    }
    Thread_Signal_Stack(const Thread_Signal_Stack&) = delete;
    Thread_Signal_Stack& operator=(const Thread_Signal_Stack&) = delete;

private:
    void* memory_ = nullptr;
};

struct Thread_Start {
    void* (*routine)(void*);
    void* argument;
};

void* start_with_signal_stack(void* start)
{
    const Thread_Start copy = *static_cast<Thread_Start*>(start);
    std::free(start);
    Thread_Signal_Stack stack;   // removed again when the thread ends, by return or pthread_exit
    return copy.routine(copy.argument);
}

bool is_directory(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string home_folder()
{
    return Orvantel::user_config_dir();
}

// The desktop as xdg-user-dirs records it ("$HOME/..." or an absolute path); empty when
// the file does not name one.
std::string desktop_from_user_dirs(const std::string& home)
{
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config = xdg;
    else if (!home.empty()) config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

long local_offset_at(std::time_t t)
{
    struct tm local {};
    return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
}

void find_next_offset_change(std::time_t now)
{
    g_offset_change_at = 0;
    const long current = local_offset_at(now);
    std::time_t before = now;
    for (int day = 1; day <= 370; ++day) {
        const std::time_t probe = now + std::time_t(day) * 86400;
        if (local_offset_at(probe) == current) {
            before = probe;
            continue;
        }
        std::time_t after = probe;   // the change lies in (before, after]
        while (after - before > 1) {
            const std::time_t mid = before + (after - before) / 2;
            (local_offset_at(mid) == current ? before : after) = mid;
        }
        g_offset_change_at = after;
        g_offset_after_change = local_offset_at(after);
        return;
    }
}

} // namespace

uint32_t exception_code_for_signal(int signo, int si_code, uintptr_t fault_address, uintptr_t stack_pointer)
{
    switch (signo) {
    case SIGSEGV: {
        constexpr uintptr_t window = 64 * 1024;
        const uintptr_t distance = fault_address > stack_pointer ? fault_address - stack_pointer
                                                                 : stack_pointer - fault_address;
        if (stack_pointer != 0 && fault_address != 0 && distance < window) return Crash_Codes::stack_overflow;
        return Crash_Codes::access_violation;
    }
    case SIGFPE:
        switch (si_code) {
        case FPE_INTDIV: return Crash_Codes::int_divide_by_zero;
        case FPE_INTOVF: return Crash_Codes::int_overflow;
        case FPE_FLTDIV: return Crash_Codes::float_divide_by_zero;
        case FPE_FLTOVF: return Crash_Codes::float_overflow;
        case FPE_FLTUND: return Crash_Codes::float_underflow;
        case FPE_FLTRES: return Crash_Codes::float_inexact;
        case FPE_FLTINV: return Crash_Codes::float_invalid;
        case FPE_FLTSUB: return Crash_Codes::array_bounds_exceeded;
        default: return Crash_Codes::int_divide_by_zero;   // raised by hand: the usual meaning
        }
    case SIGILL:
        return (si_code == ILL_PRVOPC || si_code == ILL_PRVREG) ? Crash_Codes::privileged_instruction
                                                                : Crash_Codes::illegal_instruction;
    case SIGBUS:
        return si_code == BUS_ADRALN ? Crash_Codes::datatype_misalignment : Crash_Codes::in_page_error;
    case SIGTRAP:
        return si_code == TRAP_TRACE ? Crash_Codes::single_step : Crash_Codes::breakpoint;
    case SIGABRT:
        return Crash_Codes::cpp_exception;
    default:
        return 0;
    }
}

const char* exception_code_name(uint32_t code)
{
    switch (code) {
    case Crash_Codes::datatype_misalignment: return "Data Misalignment";
    case Crash_Codes::breakpoint: return "Breakpoint";
    case Crash_Codes::single_step: return "Single Step";
    case Crash_Codes::access_violation: return "Access Violation";
    case Crash_Codes::in_page_error: return "Page Error";
    case Crash_Codes::illegal_instruction: return "Illegal Instruction";
    case Crash_Codes::noncontinuable: return "Noncontinuable Exception";
    case Crash_Codes::invalid_disposition: return "Invalid Disposition";
    case Crash_Codes::array_bounds_exceeded: return "Array Bounds Exceeded";
    case Crash_Codes::float_denormal_operand:
    case Crash_Codes::float_divide_by_zero:
    case Crash_Codes::float_inexact:
    case Crash_Codes::float_invalid:
    case Crash_Codes::float_overflow:
    case Crash_Codes::float_stack_check:
    case Crash_Codes::float_underflow: return "Floating-Point Error";
    case Crash_Codes::int_divide_by_zero: return "Integer Divide by Zero";
    case Crash_Codes::int_overflow: return "Integer Overflow";
    case Crash_Codes::privileged_instruction: return "Privilege Violation";
    case Crash_Codes::stack_overflow: return "Stack Overflow";
    default: return "Unknown Exception";
    }
}

std::string crash_time_stamp(std::time_t utc, long utc_offset_seconds)
{
    char out[32];
    format_time_stamp(utc, utc_offset_seconds, out, sizeof out);
    return out;
}

std::string capture_stack_trace()
{
    std::string out(text_capacity, '\0');
    write_stack_trace(out.data(), out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string crash_report_folder()
{
    const std::string home = home_folder();
    std::string desktop;
    if (const char* env = std::getenv("XDG_DESKTOP_DIR"); env && *env) desktop = env;
    if (!is_directory(desktop)) desktop = desktop_from_user_dirs(home);
    if (!is_directory(desktop) && !home.empty()) desktop = home + "/Desktop";
    if (!is_directory(desktop)) desktop = home;
    if (desktop.empty()) return {};
    return desktop + "/Orv Crash";
}

std::string build_crash_report(const std::string& exception_name, const std::string& time_stamp,
                               const std::string& stack_trace)
{
    std::string out(text_capacity + 1024, '\0');
    write_report(exception_name.c_str(), time_stamp.c_str(), stack_trace.c_str(), out.data(), out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

void install_crash_handler()
{
    copy_text(g_folder, sizeof g_folder, crash_report_folder());
    copy_text(g_software_version, sizeof g_software_version, crash_software_version());
    copy_text(g_cpu_architecture, sizeof g_cpu_architecture, crash_cpu_architecture());

    tzset();
    const std::time_t now = std::time(nullptr);
    g_utc_offset = local_offset_at(now);
    find_next_offset_change(now);

    const std::string tail = support_contact() +
        " for analysis. More information can be obtained about this crash by running the software in debugging mode.";
    copy_text(g_message_written, sizeof g_message_written, "Please email this file to " + tail);
    copy_text(g_message_unwritten, sizeof g_message_unwritten,
              "It has not been possible to write the stack trace log, so please copy and paste the stack trace and "
              "email it to " + tail);
    g_gui_thread = current_thread_id();

    // backtrace() loads the unwinder on first use, which allocates: do it now, not in the handler.
    void* warm_up[2];
    backtrace(warm_up, 2);

    if (g_alt_stack == nullptr) {
        void* stack = mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack != MAP_FAILED) g_alt_stack = stack;
    }
    if (g_alt_stack != nullptr) {
        stack_t ss{};
        ss.ss_sp = g_alt_stack;
        ss.ss_size = alt_stack_size;
        ss.ss_flags = 0;
        sigaltstack(&ss, nullptr);
    }

    struct sigaction action {};
    action.sa_sigaction = crash_signal_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signo : {SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGTRAP, SIGABRT}) sigaction(signo, &action, nullptr);

    // The GUI thread's half of a worker's crash: runs on its own stack, which is fine.
    g_dialog_signal = SIGRTMAX - 3;
    struct sigaction request {};
    request.sa_handler = dialog_request_handler;
    sigemptyset(&request.sa_mask);
    sigaction(g_dialog_signal, &request, nullptr);
}

// Threads of the whole program start through here (this definition comes before the C
// library's): each gets its alternate signal stack before its own code runs.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static std::atomic<Create> next{nullptr};
    Create create = next.load(std::memory_order_acquire);
    if (create == nullptr) {
        create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
        if (create == nullptr) return EAGAIN;
        next.store(create, std::memory_order_release);
    }
    auto* start = static_cast<Thread_Start*>(std::malloc(sizeof(Thread_Start)));
    if (start == nullptr) return create(thread, attributes, routine, argument);
    *start = Thread_Start{routine, argument};
    const int result = create(thread, attributes, start_with_signal_stack, start);
    if (result != 0) std::free(start);
    return result;
}
