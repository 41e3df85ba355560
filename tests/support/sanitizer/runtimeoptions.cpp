// The sanitizer runtimes ask the program for their default options through
// these functions; the *SAN_OPTIONS variables still come on top. The options
// are built in rather than left to the environment because not every program
// of a test gets the test's environment: OpenVPN runs the helper's hooks with
// its own variables only. Each report is fatal (halt_on_error; undefined
// behaviour is not recoverable in this build) and is written to
// <reports>/report.<program>.<pid>, where scripts/run-tests finds it even when
// the process that made it was a grandchild whose exit status nobody reads.

#include <dlfcn.h>

#define TAVRINVPN_REPORT_PATH TAVRINVPN_SANITIZER_REPORTS "/report"
#define TAVRINVPN_REPORT_OPTIONS                                                                   \
    "log_path=" TAVRINVPN_REPORT_PATH ":log_exe_name=1:halt_on_error=1"

extern "C" {

__attribute__((visibility("default"))) const char *__asan_default_options()
{
    // Qt and the system's libraries have no frame pointers: the fast unwinder
    // would end an allocation's stack at their first frame, and a suppression
    // could not tell whose allocation it is.
    return TAVRINVPN_REPORT_OPTIONS ":detect_leaks=1:fast_unwind_on_malloc=0:strict_init_order=1"
                                    ":check_initialization_order=1:detect_stack_use_after_return=1";
}

__attribute__((visibility("default"))) const char *__lsan_default_options()
{
    // Without print_suppressions=0 the list of suppressions that matched would
    // be written as a report of its own.
    return "suppressions=" TAVRINVPN_SANITIZER_SUPPRESSIONS ":print_suppressions=0";
}

__attribute__((visibility("default"))) const char *__ubsan_default_options()
{
    return TAVRINVPN_REPORT_OPTIONS ":print_stacktrace=1";
}
}

namespace {

// GCC's UndefinedBehaviorSanitizer is a library of its own beside
// AddressSanitizer's, and its log_path never reaches its own reports: it hands
// the path to __sanitizer_set_report_path, which both libraries define and
// the dynamic linker binds to AddressSanitizer's. So its own copy is called
// here; without the library (another compiler) nothing needs doing.
__attribute__((constructor)) void sendUndefinedBehaviorReportsToTheFolder()
{
    void *library = ::dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    using SetReportPath = void (*)(const char *);
    if (auto setReportPath = reinterpret_cast<SetReportPath>(::dlsym(library, "__sanitizer_set_report_path")))
        setReportPath(TAVRINVPN_REPORT_PATH);
    ::dlclose(library);
}

} // namespace
