/* The four functions of the suite's common library that the imaging library imports. */
#ifndef Z32COMM_H_
#define Z32COMM_H_

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#define Z32COMM_API __cdecl
#else
#include "z32win.h"
#define Z32COMM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Takes a report that names its module: module handle, first number, second number, group,
 * function number, step. The result is the caller's to pass on. */
int Z32COMM_API c32SetDLLErrInfoExtA(HINSTANCE module, int first, int second, int group,
                                     int function, int step);

/* Takes a report with an 8-bit NUL-terminated text or null instead of a module. */
int Z32COMM_API c32SetDLLErrInfo(const char* text, int first, int second, int group, int function,
                                 int step);

/* Writes back the last report: first number, second number, group, function number, step, and
 * its text (the module's message for the reason, or the report's own text), always terminated
 * within text_size bytes. */
int Z32COMM_API c32GetDLLErrExtA(int32_t* first, int32_t* second, int32_t* group, int32_t* function,
                                 int32_t* step, char* text, int text_size);

/* Writes the display name of string number into the buffer that value2 points to, at most value3
 * bytes with the terminator; does nothing with a null buffer. */
int Z32COMM_API c32GetString(int number, intptr_t value2, intptr_t value3);

#ifdef __cplusplus
}
#endif

#endif /* Z32COMM_H_ */
