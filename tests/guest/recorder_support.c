/*
 * Stamps log lines with the monotonic clock, turns stop signals into a flag and cuts the bytes of
 * a control FIFO into command lines. openControl fills the caller's ControlReader; readControl
 * then keeps an unfinished line in it between calls and hands whole ones to the stored callback.
 * The callers' loops poll the descriptor and test stopRequested on each turn.
 */
#include "recorder_support.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

volatile sig_atomic_t stopRequested = 0;

/* Just sets the flag: the signal also makes a blocked poll or pause return with EINTR, after which
   the callers' loops test it. */
static void onStopSignal (int signalNumber)
{
    (void) signalNumber;
    stopRequested = 1;
}

void catchStopSignals (void)
{
    struct sigaction stop;
    memset (&stop, 0, sizeof (stop));
    stop.sa_handler = onStopSignal;
    sigaction (SIGTERM, &stop, NULL);
    sigaction (SIGINT, &stop, NULL);
}

long long monotonicNanos (void)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
}

void printNanos (long long nanos)
{
    /* The zero padding keeps the fraction right: 2000000005 prints as 2.000000005. */
    printf ("%lld.%09lld", nanos / 1000000000LL, nanos % 1000000000LL);
}

void logLine (const char* what, const char* portName, const char* detailFormat, ...)
{
    va_list args;

    printNanos (monotonicNanos());
    printf ("\t%s\t%s\t", what, portName);
    va_start (args, detailFormat);
    vprintf (detailFormat, args);
    va_end (args);
    printf ("\n");
    fflush (stdout);
}

void takeRealTimePriority (const char* program)
{
    struct sched_param priority;

    if (mlockall (MCL_CURRENT | MCL_FUTURE) != 0)
        fprintf (stderr, "%s: cannot lock memory: %s\n", program, strerror (errno));

    memset (&priority, 0, sizeof (priority));
    priority.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;

    if (sched_setscheduler (0, SCHED_FIFO, &priority) != 0)
        fprintf (stderr, "%s: cannot take a real-time priority: %s\n", program, strerror (errno));
}

int openControl (struct ControlReader* control, const char* program, const char* path, void (*runCommand) (void*, char*), void* context)
{
    memset (control, 0, sizeof (*control));
    control->program = program;
    control->runCommand = runCommand;
    control->context = context;
    control->fd = open (path, O_RDWR | O_NONBLOCK);

    if (control->fd < 0)
    {
        fprintf (stderr, "%s: cannot open %s: %s\n", program, path, strerror (errno));
        return -1;
    }

    return 0;
}

int readControl (struct ControlReader* control)
{
    char* newline;
    const ssize_t got = read (control->fd, control->pending + control->pendingLength, kMaxLine - 1 - control->pendingLength);

    if (got < 0)
        return errno == EAGAIN || errno == EINTR ? 0 : -1;

    control->pendingLength += (size_t) got;
    control->pending[control->pendingLength] = '\0';

    while ((newline = strchr (control->pending, '\n')) != NULL)
    {
        const size_t lineLength = (size_t) (newline - control->pending) + 1;
        char line[kMaxLine];

        memcpy (line, control->pending, lineLength);
        line[lineLength] = '\0';
        /* The callback gets a copy, which it may cut short, while pending stays whole for the move
           below. */
        control->runCommand (control->context, line);
        /* The + 1 moves the terminator too: of the 9 bytes "mark 1\nma", 7 go and "ma" waits for
           the next read. */
        memmove (control->pending, control->pending + lineLength, control->pendingLength - lineLength + 1);
        control->pendingLength -= lineLength;
    }

    /* With 255 bytes and no newline, the next read would have room for 0 bytes, so the line could
       never end. */
    if (control->pendingLength == kMaxLine - 1)
    {
        fprintf (stderr, "%s: control line too long\n", control->program);
        return -1;
    }

    return 0;
}
