#pragma once
// What both start-up programs print when their page has loaded, in one format the runner reads.

// Writes "loaded <CLOCK_MONOTONIC microseconds> <VmRSS KiB>" to standard output and flushes it.
void report_loaded();

// Ends the process with status 2 and a message if the page has not loaded within `seconds`.
void start_watchdog(unsigned seconds);
