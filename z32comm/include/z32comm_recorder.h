/* Test-only view of the stand-in common library: every call it received, in order. */
#ifndef Z32COMM_RECORDER_H_
#define Z32COMM_RECORDER_H_

#include <stdint.h>

#include "z32comm.h"

#ifdef __cplusplus
extern "C" {
#endif

#define Z32COMM_CALL_SET_EXT 1    /* c32SetDLLErrInfoExtA */
#define Z32COMM_CALL_SET 2        /* c32SetDLLErrInfo */
#define Z32COMM_CALL_GET 3        /* c32GetDLLErrExtA */
#define Z32COMM_CALL_GET_STRING 4 /* c32GetString */

typedef struct Z32CommCall {
  int kind;         /* Z32COMM_CALL_* */
  uintptr_t module; /* SET_EXT: the module handle as given */
  int has_text;     /* SET, GET: 0 when the text pointer was null */
  char text[260];   /* SET: a copy of the text; GET: what the text buffer held on entry (at most
                       259 bytes of it) */
  int32_t first;    /* SET_EXT, SET: first number; GET_STRING: the string number */
  int32_t second;   /* SET_EXT, SET: second number */
  int32_t group;    /* SET_EXT, SET */
  int32_t function; /* SET_EXT, SET */
  int32_t step;     /* SET_EXT, SET */
  intptr_t value2;  /* GET_STRING: second value; GET, SET: the text pointer as given */
  intptr_t value3;  /* GET_STRING: third value; GET: the text size */
} Z32CommCall;

/* Forgets the recorded calls (the last report stays). */
void Z32COMM_API Z32CommRecorderReset(void);
/* Calls recorded since the last reset; at most the last 256 are kept. */
int Z32COMM_API Z32CommRecorderCount(void);
/* Copies call index (0 = oldest kept) into out; 0 if there is no such call. */
int Z32COMM_API Z32CommRecorderGet(int index, Z32CommCall* out);
/* The value that c32SetDLLErrInfoExtA returns from now on (0 unless set). */
void Z32COMM_API Z32CommSetExtResult(int result);
/* While on, c32GetDLLErrExtA fills its whole text buffer with 'x' and no terminator, as a common
 * library that breaks its contract would. */
void Z32COMM_API Z32CommSetUnterminatedText(int on);

#ifdef __cplusplus
}
#endif

#endif /* Z32COMM_RECORDER_H_ */
