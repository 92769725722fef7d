// ThreadSanitizer does not see inside the uninstrumented Qt libraries, so it
// misreads their own synchronisation. Only such Qt internals are listed here;
// the engine's threads are checked in full.
extern "C" const char *__tsan_default_suppressions();

extern "C" const char *__tsan_default_suppressions()
{
    // Qt Test's watchdog thread and its wait condition, torn down at exit.
    return "race:QWaitCondition::~QWaitCondition\n";
}
