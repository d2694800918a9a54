// Linked into the sanitizer build (GCC) of each module and of the C++ unit
// tests. GCC's UndefinedBehaviorSanitizer runtime, when AddressSanitizer's is
// loaded too, ignores the log_path of UBSAN_OPTIONS and writes its reports to
// standard error, where a test that captures a child's output would hide them.
// This hands it the log path when the library is loaded, so that every report
// of every process lands in the folder that tools/test checks.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The value of log_path in a sanitizer option string ("a=1:log_path=x:b=2"),
// or "" when it has none.
std::string log_path_option(const char* options) {
    const char* separators = ": ,\t\n";
    const char* name = "log_path=";
    for (const char* p = options; *p; p += std::strspn(p, separators)) {
        const std::size_t length = std::strcspn(p, separators);
        if (std::strncmp(p, name, std::strlen(name)) == 0)
            return std::string(p + std::strlen(name), length - std::strlen(name));
        p += length;
    }
    return "";
}

struct HandLogPathToUbsan {
    HandLogPathToUbsan() {
        const char* options = std::getenv("UBSAN_OPTIONS");
        if (!options) return;
        const std::string path = log_path_option(options);
        // The runtime's own copy of the function: ASan's runtime, found
        // first by name, has one of its own.
        void* runtime = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
        if (path.empty() || !runtime) return;
        using SetReportPath = void (*)(const char*);
        if (auto set =
                reinterpret_cast<SetReportPath>(dlsym(runtime, "__sanitizer_set_report_path")))
            set(path.c_str());
        dlclose(runtime);
    }
} hand_log_path_to_ubsan;

}  // namespace
