// SPDX-License-Identifier: GPL-3.0-or-later
// ThreadSanitizer does not see inside the uninstrumented Qt libraries (QThread's
// join is a futex it cannot see), so it misreads their own synchronisation. Only
// such Qt internals are listed here; our own threads are checked in full
// (they wait with timed waits only, which no entry covers).
extern "C" const char *__tsan_default_suppressions();

extern "C" const char *__tsan_default_suppressions()
{
    // Qt Test's watchdog thread: its wait condition, torn down after the thread
    // was joined through QThread::wait(). Named by Qt Test's own library, not
    // by pthread_cond_wait, so that the engine's waits stay checked.
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:libQt6Test.so.6\n";
}
