/* A common library of the host's own, not the stand-in: it exports the four functions that
 * Z32MISC.dll imports and answers every text with HOST_MARKER, so a program's output shows which
 * z32Comm.dll took its reports. */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

#ifndef HOST_MARKER
#error "HOST_MARKER names this build"
#endif

static int32_t last_first, last_second, last_group, last_function, last_step;

int __cdecl c32SetDLLErrInfoExtA(HINSTANCE module, int first, int second, int group, int function,
                                 int step) {
  (void)module;
  last_first = first;
  last_second = second;
  last_group = group;
  last_function = function;
  last_step = step;
  return 0;
}

int __cdecl c32SetDLLErrInfo(const char* text, int first, int second, int group, int function,
                             int step) {
  (void)text;
  return c32SetDLLErrInfoExtA(NULL, first, second, group, function, step) == 0;
}

/* The text names this library and the numbers it was given, so that a report is seen to have
 * come through here. */
int __cdecl c32GetDLLErrExtA(int32_t* first, int32_t* second, int32_t* group, int32_t* function,
                             int32_t* step, char* text, int text_size) {
  if (first) *first = last_first;
  if (second) *second = last_second;
  if (group) *group = last_group;
  if (function) *function = last_function;
  if (step) *step = last_step;
  if (text && text_size > 0)
    snprintf(text, (size_t)text_size, "%s %d/%d/%d/%d", HOST_MARKER, (int)last_group,
             (int)last_function, (int)last_step, (int)last_second);
  return 1;
}

int __cdecl c32GetString(int number, intptr_t value2, intptr_t value3) {
  char* buffer = (char*)value2;
  if (!buffer || value3 <= 0) return 0;
  snprintf(buffer, (size_t)value3, "%s string %d", HOST_MARKER, number);
  return 1;
}
