// libx265 keeps a few allocations of its frame encoders past encoder close
// (not ours to free). LeakSanitizer reads this hook in sanitizer builds, so
// that those blocks do not hide leaks of our own; without it the hook is unused.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}
