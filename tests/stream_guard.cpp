// Preloaded into a dynamic program (LD_PRELOAD), stops it with SIGABRT, naming the call, where the
// program hands the C library stdin, stdout or stderr after closing it: C leaves that undefined, as
// the value of a pointer to a FILE is indeterminate once it is closed. glibc tolerates it, since
// its standard streams are static objects, so nothing else shows it.
//
// It defines the C library's stdio functions, as a preloaded library does, and takes FILE* as void*
// and wint_t as unsigned, as glibc has it, so as not to declare them twice: no header here declares
// stdio's functions.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kNames[] = {"stdin", "stdout", "stderr"};
bool closedStreams[3];

// Which standard stream file is: 0, 1 or 2, or else -1.
int standardStream(const void* file) {
    for (int i = 0; i < 3; ++i) {
        const auto* const variable = static_cast<void* const*>(dlsym(RTLD_DEFAULT, kNames[i]));
        if (variable != nullptr && *variable == file) {
            return i;
        }
    }
    return -1;
}

void say(const char* text) {
    if (write(STDERR_FILENO, text, std::strlen(text)) < 0) {
        std::abort();
    }
}

// Stops the program where call takes file, a standard stream it has closed.
void check(const char* call, const void* file) {
    const int i = standardStream(file);
    if (i >= 0 && closedStreams[i]) {
        say(call);
        say(" on ");
        say(kNames[i]);
        say(" after fclose\n");
        std::abort();
    }
}

template <typename F>
F next(const char* name) {
    auto* const f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    if (f == nullptr) {
        say(name);
        say(": not in the C library\n");
        std::abort();
    }
    return f;
}

void* stdoutStream() { return *static_cast<void* const*>(dlsym(RTLD_DEFAULT, "stdout")); }

}  // namespace

// FORWARD(RESULT, NAME, PARAMETERS, ARGUMENTS, FILE): NAME, checked on FILE, then the C library's
// own.
#define FORWARD(result, name, parameters, arguments, file)          \
    extern "C" result name parameters {                             \
        check(#name, file);                                         \
        static const auto real = next<result(*) parameters>(#name); \
        return real arguments;                                      \
    }

// FORWARD_PRINTF(NAME, VNAME, PARAMETERS, FIRST, ARGUMENTS, FILE): the variadic NAME, checked on
// FILE, then the C library's VNAME, which takes a va_list after the ARGUMENTS; FIRST is NAME's last
// fixed one.
#define FORWARD_PRINTF(name, vname, parameters, first, arguments, file)        \
    extern "C" int name parameters {                                           \
        check(#name, file);                                                    \
        static const auto real = next<int (*)(FORWARD_TYPES_##vname)>(#vname); \
        va_list list;                                                          \
        va_start(list, first);                                                 \
        const int result = real arguments;                                     \
        va_end(list);                                                          \
        return result;                                                         \
    }
#define FORWARD_TYPES_vfprintf void*, const char*, va_list
#define FORWARD_TYPES___vfprintf_chk void*, int, const char*, va_list

extern "C" int fclose(void* f) {
    check("fclose", f);
    static const auto real = next<int (*)(void*)>("fclose");
    // Closed, whether or not fclose fails.
    const int i = standardStream(f);
    const int result = real(f);
    if (i >= 0) {
        closedStreams[i] = true;
    }
    return result;
}

FORWARD(void*, freopen, (const char* p, const char* m, void* f), (p, m, f), f)
FORWARD(void*, freopen64, (const char* p, const char* m, void* f), (p, m, f), f)
FORWARD(int, fflush, (void* f), (f), f)
FORWARD(int, fflush_unlocked, (void* f), (f), f)
FORWARD(std::size_t, fwrite, (const void* p, std::size_t s, std::size_t n, void* f), (p, s, n, f),
        f)
FORWARD(std::size_t, fwrite_unlocked, (const void* p, std::size_t s, std::size_t n, void* f),
        (p, s, n, f), f)
FORWARD(std::size_t, fread, (void* p, std::size_t s, std::size_t n, void* f), (p, s, n, f), f)
FORWARD(int, fputs, (const char* s, void* f), (s, f), f)
FORWARD(int, fputs_unlocked, (const char* s, void* f), (s, f), f)
FORWARD(int, fputc, (int c, void* f), (c, f), f)
FORWARD(int, fputc_unlocked, (int c, void* f), (c, f), f)
FORWARD(int, putc, (int c, void* f), (c, f), f)
FORWARD(int, putc_unlocked, (int c, void* f), (c, f), f)
FORWARD(int, _IO_putc, (int c, void* f), (c, f), f)
FORWARD(int, puts, (const char* s), (s), stdoutStream())
FORWARD(int, putchar, (int c), (c), stdoutStream())
FORWARD(int, putchar_unlocked, (int c), (c), stdoutStream())
FORWARD(int, fgetc, (void* f), (f), f)
FORWARD(int, getc, (void* f), (f), f)
FORWARD(int, _IO_getc, (void* f), (f), f)
FORWARD(int, ungetc, (int c, void* f), (c, f), f)
FORWARD(char*, fgets, (char* s, int n, void* f), (s, n, f), f)
FORWARD(unsigned, fputwc, (wchar_t c, void* f), (c, f), f)
FORWARD(unsigned, putwc, (wchar_t c, void* f), (c, f), f)
FORWARD(unsigned, fgetwc, (void* f), (f), f)
FORWARD(unsigned, getwc, (void* f), (f), f)
FORWARD(unsigned, ungetwc, (unsigned c, void* f), (c, f), f)
FORWARD(int, fputws, (const wchar_t* s, void* f), (s, f), f)
FORWARD(int, fwide, (void* f, int m), (f, m), f)
FORWARD(int, vfprintf, (void* f, const char* s, va_list a), (f, s, a), f)
FORWARD(int, vprintf, (const char* s, va_list a), (s, a), stdoutStream())
FORWARD(int, __vfprintf_chk, (void* f, int l, const char* s, va_list a), (f, l, s, a), f)
FORWARD(int, ferror, (void* f), (f), f)
FORWARD(int, ferror_unlocked, (void* f), (f), f)
FORWARD(int, feof, (void* f), (f), f)
FORWARD(void, clearerr, (void* f), (f), f)
FORWARD(int, fileno, (void* f), (f), f)
FORWARD(int, setvbuf, (void* f, char* b, int m, std::size_t n), (f, b, m, n), f)
FORWARD(void, setbuf, (void* f, char* b), (f, b), f)
FORWARD(int, fseek, (void* f, long o, int w), (f, o, w), f)
FORWARD(long, ftell, (void* f), (f), f)
FORWARD(int, fseeko64, (void* f, long long o, int w), (f, o, w), f)
FORWARD(long long, ftello64, (void* f), (f), f)
FORWARD(void, flockfile, (void* f), (f), f)
FORWARD(void, funlockfile, (void* f), (f), f)
FORWARD_PRINTF(fprintf, vfprintf, (void* f, const char* s, ...), s, (f, s, list), f)
FORWARD_PRINTF(printf, vfprintf, (const char* s, ...), s, (stdoutStream(), s, list), stdoutStream())
FORWARD_PRINTF(__fprintf_chk, __vfprintf_chk, (void* f, int l, const char* s, ...), s,
               (f, l, s, list), f)
FORWARD_PRINTF(__printf_chk, __vfprintf_chk, (int l, const char* s, ...), s,
               (stdoutStream(), l, s, list), stdoutStream())
