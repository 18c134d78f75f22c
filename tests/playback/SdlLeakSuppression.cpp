// SDL keeps a few small allocations of its own for the life of the process
// (per-thread error text, driver lists) even after SDL_Quit; the leak checker
// of the sanitizer build is told to leave them alone. Our own code is checked
// as usual.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libSDL2\n";
}
