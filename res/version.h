/* The one version number of the library, for the version resource. */
#ifndef Z32_RES_VERSION_H_
#define Z32_RES_VERSION_H_

#define Z32_VERSION_MAJOR 3
#define Z32_VERSION_MINOR 0
#define Z32_VERSION_NUMBERS Z32_VERSION_MAJOR, Z32_VERSION_MINOR, 0, 0
#define Z32_VERSION_TEXT "3.0"

#endif /* Z32_RES_VERSION_H_ */
