// The same program as C++, where the public header's declarations keep C linkage.
#include "header_mix.c"
