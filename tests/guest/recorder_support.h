/* What the guest's recorders (seq_recorder.c, usb_midi_recorder.c) share: their clock and log lines,
 * their control FIFO, their real-time priority and how they are stopped. */

#pragma once

#include <signal.h>
#include <stddef.h>

enum
{
    kMaxLine = 256
};

extern volatile sig_atomic_t stopRequested;

/* SIGTERM and SIGINT set stopRequested. */
void catchStopSignals (void);

long long monotonicNanos (void);
void printNanos (long long nanos);

/* Writes "<CLOCK_MONOTONIC seconds> <what> <port name> <detail>" (tab-separated) to stdout, flushed. */
void logLine (const char* what, const char* portName, const char* detailFormat, ...) __attribute__ ((format (printf, 3, 4)));

/* Locks memory and takes a real-time priority; without them (say, outside a guest run as root) the
 * timing is only less sharp, which is said on stderr. */
void takeRealTimePriority (const char* program);

/* A control FIFO read without blocking, a command a line. */
struct ControlReader
{
    int fd;
    const char* program;
    void (*runCommand) (void* context, char* line);
    void* context;
    char pending[kMaxLine];
    size_t pendingLength;
};

/* Opens the FIFO for reading and writing, so that it never reports end-of-file between two writers;
 * 0 when open, else says why on stderr. */
int openControl (struct ControlReader* control, const char* program, const char* path, void (*runCommand) (void*, char*), void* context);

/* Runs the whole lines that have come; -1 on a failed read or a line too long. */
int readControl (struct ControlReader* control);
