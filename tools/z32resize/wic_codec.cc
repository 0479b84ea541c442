// The Windows Imaging Component's plumbing shared by the formats it reads and writes.
#include "wic_codec.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace z32 {

// Starts COM for the calling thread, creates the imaging factory and moves whole files through
// memory. For reading, the input is gathered into a byte vector and wrapped in a stream, from
// which the caller makes its decoder. For writing, BeginWicEncoding prepares a frame over a
// growing memory stream, the caller adds its rows, and FinishWicEncoding commits and copies the
// bytes out. Between those two calls the result so far travels in e->hr and the message for a
// failure in e->step.
ComScope::ComScope() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(result)) {
    status_ = S_OK;
    uninitialize_ = true;  // also for S_FALSE: every successful call is matched
  } else if (result == RPC_E_CHANGED_MODE) {
    status_ = S_OK;  // the thread's own apartment serves as well
  } else {
    status_ = result;
  }
}

// COM interfaces must be released before this runs, so a ComScope has to outlive the references
// obtained under it.
ComScope::~ComScope() {
  if (uninitialize_) CoUninitialize();
}

namespace {

// Names of the failures a damaged or unusual file gives.
const char* ResultName(HRESULT result) {
  // HRESULT is signed and failure codes are negative; the cast lets them match the unsigned
  // labels.
  switch (static_cast<uint32_t>(result)) {
    case 0x88982F07:
      return "unknown image format";  // WINCODEC_ERR_UNKNOWNIMAGEFORMAT
    case 0x88982F50:
      return "no codec for this file";  // WINCODEC_ERR_COMPONENTNOTFOUND
    case 0x88982F60:
      return "damaged picture data";  // WINCODEC_ERR_BADIMAGE
    case 0x88982F61:
      return "damaged header";  // WINCODEC_ERR_BADHEADER
    case 0x88982F62:
      return "frame missing";  // WINCODEC_ERR_FRAMEMISSING
    case 0x88982F80:
      return "unsupported pixel format";  // WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT
    case 0x88982F81:
      return "unsupported operation";  // WINCODEC_ERR_UNSUPPORTEDOPERATION
    case 0x88982F8B:
      return "bad stream data";  // WINCODEC_ERR_BADSTREAMDATA
    case 0x88982F8C:
      return "stream read error";  // WINCODEC_ERR_STREAMREAD
    case 0x8007000E:
      return "not enough memory";  // E_OUTOFMEMORY
    case 0x80070057:
      return "invalid argument";  // E_INVALIDARG
    case 0x80004001:
      return "not implemented";  // E_NOTIMPL
    default:
      return "failed";
  }
}

}  // namespace

std::string WicMessage(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + ": " + ResultName(result) + " (" + code + ")";
}

bool CreateWicFactory(ComRef<IWICImagingFactory>* factory, std::string* error) {
  const HRESULT result =
      CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                       IID_IWICImagingFactory, reinterpret_cast<void**>(factory->Out()));
  if (FAILED(result)) {
    *error = WicMessage("cannot start the Windows Imaging Component", result);
    return false;
  }
  return true;
}

// The stream refers to data without copying it, so the bytes must stay in place for as long as the
// stream is used.
bool WicStreamOverBytes(IWICImagingFactory* factory, const uint8_t* data, size_t count,
                        ComRef<IWICStream>* stream, std::string* error) {
  // The length is passed as a 32-bit DWORD; without this check 0x100000001 bytes would be cut to
  // 1.
  if (count > 0xFFFFFFFFu) {
    *error = "file too large for the Windows Imaging Component";
    return false;
  }
  HRESULT result = factory->CreateStream(stream->Out());
  if (SUCCEEDED(result)) {
    result = (*stream)->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(count));
  }
  if (FAILED(result)) {
    *error = WicMessage("cannot make a stream", result);
    return false;
  }
  return true;
}

bool ReadWholeInput(InputFile* input, const char* kind, std::vector<uint8_t>* file,
                    std::string* error) {
  constexpr size_t kBlock = 1 << 20;
  const std::string memory = std::string("not enough memory to read the ") + kind + " file";
  size_t used = 0;
  try {
    // The size only guides the reservation. The extra block leaves room for the last read: a 2 MiB
    // file still needs a third resize, to 3 MiB, before a read of 0 bytes ends the loop.
    if (input->size_known() && input->size() < 0xFFFFFFFFu) {
      file->reserve(static_cast<size_t>(input->size()) + kBlock);
    }
  } catch (const std::exception&) {
    *error = memory;
    return false;
  }
  for (;;) {
    try {
      if (file->size() - used < kBlock) file->resize(used + kBlock);
    } catch (const std::exception&) {
      *error = memory;
      return false;
    }
    const size_t got = input->Read(file->data() + used, kBlock);
    used += got;
    // A short read is either the end or a failure; read_error() tells them apart after the loop.
    if (got < kBlock) break;
    if (used > 0xFFFFFFFFu) {
      *error =
          std::string(kind) + " file too large for the Windows Imaging Component (4 GiB or more)";
      return false;
    }
  }
  if (input->read_error()) {
    *error = "read error";
    return false;
  }
  // Drops the part of the last block that was not filled.
  file->resize(used);
  return true;
}

bool StreamBytes(IStream* stream, std::vector<uint8_t>* bytes, std::string* error) {
  HGLOBAL memory = nullptr;
  HRESULT result = GetHGlobalFromStream(stream, &memory);
  STATSTG stat = {};
  if (SUCCEEDED(result)) result = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(result)) {
    *error = WicMessage("cannot read the encoded stream", result);
    return false;
  }
  const uint64_t size = stat.cbSize.QuadPart;
  // The memory block may be larger than the stream, so the length comes from Stat and is only
  // checked against the block.
  if (size > GlobalSize(memory)) {
    *error = "encoded stream larger than its memory";
    return false;
  }
  const void* data = GlobalLock(memory);
  // A null pointer is accepted for an empty stream, which then gives an empty vector.
  if (data == nullptr && size > 0) {
    *error = "cannot lock the encoded stream";
    return false;
  }
  bool ok = true;
  // The exception is caught here so that GlobalUnlock below still runs; the memory itself stays
  // with the stream.
  try {
    bytes->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory for the encoded stream";
    ok = false;
  }
  if (data != nullptr) GlobalUnlock(memory);
  return ok;
}

bool BeginWicDecoding(const uint8_t* data, size_t count, WicDecoding* d, std::string* error) {
  if (FAILED(d->com.status())) {
    *error = WicMessage("cannot start COM", d->com.status());
    return false;
  }
  return CreateWicFactory(&d->factory, error) &&
         WicStreamOverBytes(d->factory.get(), data, count, &d->stream, error);
}

// False means that error is already set. True does not mean success: later failures stay in e->hr,
// which the caller must check before using e->frame.
bool BeginWicEncoding(const GUID& container, const char* write_step, const WicEncoderOption* option,
                      UINT width, UINT height, const WICPixelFormatGUID& format, WicEncoding* e,
                      std::string* error) {
  if (FAILED(e->com.status())) {
    *error = WicMessage("cannot start COM", e->com.status());
    return false;
  }
  if (!CreateWicFactory(&e->factory, error)) return false;
  // TRUE makes the stream free its memory when its last reference is released.
  e->hr = CreateStreamOnHGlobal(nullptr, TRUE, e->stream.Out());
  e->step = "cannot make a stream";
  if (SUCCEEDED(e->hr)) {
    e->step = write_step;
    e->hr = e->factory->CreateEncoder(container, nullptr, e->encoder.Out());
  }
  if (SUCCEEDED(e->hr)) e->hr = e->encoder->Initialize(e->stream.get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(e->hr)) e->hr = e->encoder->CreateNewFrame(e->frame.Out(), e->options.Out());
  // The option has to be in the property bag before the frame's Initialize below, which takes its
  // settings from there.
  if (SUCCEEDED(e->hr) && option != nullptr) {
    PROPBAG2 name = {};
    name.pstrName = const_cast<LPOLESTR>(option->name);
    VARIANT value = option->value;
    e->hr = e->options->Write(1, &name, &value);
    if (FAILED(e->hr)) e->step = option->failure;
  }
  if (SUCCEEDED(e->hr)) e->hr = e->frame->Initialize(e->options.get());
  if (SUCCEEDED(e->hr)) e->hr = e->frame->SetSize(width, height);
  // SetPixelFormat may replace this with a format the encoder supports, so the caller must compare
  // e->given with what it asked for before writing rows.
  e->given = format;
  if (SUCCEEDED(e->hr)) e->hr = e->frame->SetPixelFormat(&e->given);
  return true;
}

bool FinishWicEncoding(WicEncoding* e, std::vector<uint8_t>* encoded, std::string* error) {
  // The frame is committed before the encoder, and both only after all rows are written. An
  // earlier failure skips both, so its own code is the one reported.
  if (SUCCEEDED(e->hr)) e->hr = e->frame->Commit();
  if (SUCCEEDED(e->hr)) e->hr = e->encoder->Commit();
  if (FAILED(e->hr)) {
    *error = WicMessage(e->step, e->hr);
    return false;
  }
  return StreamBytes(e->stream.get(), encoded, error);
}

}  // namespace z32
