// Leak-checker settings for test programs that start the toolkit: fontconfig's caches, the
// accessibility bus connection and what WebKit's JavaScript engine sets up for its first web
// view live until the process ends by design. Only allocations made inside those libraries are
// ignored; leaks of our own code still fail the test. The libraries have no frame pointers, so
// allocation stacks are unwound the slow way to reach them.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}
