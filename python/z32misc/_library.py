"""Finding and loading the z32misc shared library, its function signatures and the error record."""
import ctypes
import os
import sysconfig

MAJOR = 3
LIBRARY_VARIABLE = "Z32MISC_LIBRARY"
LIBRARY_NAME = "Z32MISC.dll" if os.name == "nt" else f"libz32misc.so.{MAJOR}"

# Meanings of the reasons the library reports.
REASONS = {
    1: "invalid argument",
    4: "not enough memory",
    14: "the object cannot be created",
    15: "the memory block has been discarded",
    1001: "working memory for scaling not allocated",
    3200: "a width or height below 1",
}


class ErrInfo(ctypes.Structure):
    """The 280-byte last-error record, fields back to back."""
    _pack_ = 1
    _fields_ = [
        ("module", ctypes.c_uint32),
        ("group", ctypes.c_int32),
        ("function", ctypes.c_int32),
        ("step", ctypes.c_int32),
        ("reason", ctypes.c_int32),
        ("text", ctypes.c_char * 260),
    ]


assert ctypes.sizeof(ErrInfo) == 280


class Z32Error(Exception):
    """A call of the library failed; the fields are those of its last-error record.

    group, function and step name the failing check (group 106: memory primitives and scaling),
    reason says what went wrong (1 invalid argument, 3200 a width or height below 1, ...), and
    text is the common library's text for it, often empty.
    """

    def __init__(self, call, group, function, step, reason, text=""):
        self.call = call
        self.group = group
        self.function = function
        self.step = step
        self.reason = reason
        self.text = text
        meaning = REASONS.get(reason, "unknown reason")
        message = (f"{call} failed: group {group}, function {function}, step {step}, "
                   f"reason {reason} ({meaning})")
        if text:
            message += f": {text}"
        super().__init__(message)


def _candidates():
    """Where to look, in order: beside the package, the library folder of the prefix the
    package was installed in (<prefix>/lib/python3/dist-packages/z32misc), that folder's
    multiarch subfolder, and last the system loader's own search by file name."""
    here = os.path.dirname(os.path.abspath(__file__))
    prefix_lib = os.path.normpath(os.path.join(here, "..", "..", ".."))
    folders = [here, prefix_lib]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        folders.append(os.path.join(prefix_lib, multiarch))
    for folder in folders:
        path = os.path.join(folder, LIBRARY_NAME)
        if os.path.isfile(path):
            yield path
    yield LIBRARY_NAME


def _load():
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        try:
            return ctypes.CDLL(named), named
        except OSError as e:
            raise ImportError(f"z32misc: cannot load {named} (from {LIBRARY_VARIABLE}): {e}") \
                from None
    tried = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as e:
            tried.append(f"{candidate}: {e}")
    raise ImportError("z32misc: the library was not found; set " + LIBRARY_VARIABLE +
                      " to its path. Tried:\n  " + "\n  ".join(tried))


lib, _loaded_name = _load()

_u8p = ctypes.c_void_p
_int = ctypes.c_int
_u32 = ctypes.c_uint32

lib.Resample.argtypes = [_int, _u8p, _int, _int, _u8p, _int, _int, _int]
lib.Resample.restype = _int
lib.zkErrGetErrInfo.argtypes = [ctypes.POINTER(ErrInfo)]
lib.zkErrGetErrInfo.restype = None
for _name in ("zkMiscMem888To555", "zkMiscMem555To888", "zkMiscMem888To565",
              "zkMiscMem565To888", "zkMiscMem565To555", "zkMiscMemBitToByte",
              "zkMiscMemBitToByte1"):
    getattr(lib, _name).argtypes = [_u8p, _u8p, _u32]
    getattr(lib, _name).restype = _int
lib.zkMiscMemByteToBit.argtypes = [_u8p, _u8p, _u32, _u32]
lib.zkMiscMemByteToBit.restype = _int


class Record:
    """The last-error record's numbers and its text, decoded."""

    def __init__(self, info):
        self.group, self.function, self.step = info.group, info.function, info.step
        self.reason = info.reason
        self.text = info.text.split(b"\0", 1)[0].decode("utf-8", errors="replace")


def last_record():
    """The last-error record as the library hands it out. It is process-wide: when several
    threads fail at once, the report may be another thread's."""
    info = ErrInfo()
    lib.zkErrGetErrInfo(ctypes.byref(info))
    return Record(info)


def raise_last(call):
    """Raises Z32Error from the last-error record."""
    r = last_record()
    raise Z32Error(call, r.group, r.function, r.step, r.reason, r.text)


def library_path():
    """The file the library was loaded from."""
    if os.path.isabs(_loaded_name) or os.sep in _loaded_name:
        return os.path.abspath(_loaded_name)
    # Found by the system loader: its mapping names the file.
    try:
        with open("/proc/self/maps") as maps:
            for line in maps:
                path = line.split(maxsplit=5)[-1].strip()
                if os.path.basename(path).startswith(LIBRARY_NAME):
                    return path
    except OSError:
        pass
    return _loaded_name
